// The page's own syntax highlighter: eleven language tables (the names a
// fence may give them are in codeLanguages), one generic tokenizer, line
// rules for diffs and YAML, tag rules for HTML, and a first-in-first-out
// cache so a streaming reply re-highlights only the block that grew.

import { resolveLanguage, type Language } from "./codeLanguages";

export type TokenKind =
  | "plain"
  | "comment"
  | "string"
  | "number"
  | "keyword"
  | "type"
  | "function"
  | "operator"
  | "punctuation"
  | "insert"
  | "delete"
  | "meta";

export interface HighlightToken {
  kind: TokenKind;
  text: string;
}

interface LanguageTable {
  lineComment?: string;
  blockComment?: [string, string];
  quotes: string;
  keywords: ReadonlySet<string>;
  types: ReadonlySet<string>;
  capitalRule?: boolean;
  ignoreCase?: boolean;
  tripleQuotes?: boolean;
  rawBacktick?: boolean;
  shell?: boolean;
}

const dotted = (text: string) => new Set(text.split("."));
const none: ReadonlySet<string> = new Set();

const TABLES: Record<Language, LanguageTable> = {
  ts: {
    lineComment: "//",
    blockComment: ["/*", "*/"],
    quotes: "\"'`",
    capitalRule: true,
    keywords: dotted(
      "abstract.as.async.await.break.case.catch.class.const.continue.debugger.declare.default.delete.do.else.enum.export.extends.false.finally.for.from.function.get.if.implements.import.in.infer.instanceof.interface.is.keyof.let.namespace.new.null.of.private.protected.public.readonly.return.satisfies.set.static.super.switch.this.throw.true.try.type.typeof.undefined.var.void.while.with.yield",
    ),
    types: dotted(
      "any.bigint.boolean.never.number.object.string.symbol.unknown.Array.Boolean.Date.Error.Map.Number.Object.Promise.Record.Set.String.WeakMap.WeakSet",
    ),
  },
  rust: {
    lineComment: "//",
    blockComment: ["/*", "*/"],
    quotes: '"',
    capitalRule: true,
    keywords: dotted(
      "as.async.await.break.const.continue.crate.dyn.else.enum.extern.false.fn.for.if.impl.in.let.loop.match.mod.move.mut.pub.ref.return.self.Self.static.struct.super.trait.true.type.unsafe.use.where.while.yield",
    ),
    types: dotted(
      "bool.char.f32.f64.i8.i16.i32.i64.i128.isize.str.String.u8.u16.u32.u64.u128.usize.Option.Result.Vec.Box.Arc.Rc.HashMap.BTreeMap.HashSet.BTreeSet.Cow.Path.PathBuf.Duration",
    ),
  },
  python: {
    lineComment: "#",
    quotes: "\"'",
    capitalRule: true,
    tripleQuotes: true,
    keywords: dotted(
      "and.as.assert.async.await.break.class.continue.def.del.elif.else.except.False.finally.for.from.global.if.import.in.is.lambda.None.nonlocal.not.or.pass.raise.return.True.try.while.with.yield.match.case",
    ),
    types: dotted("int.float.str.bool.list.dict.set.tuple.bytes.object"),
  },
  go: {
    lineComment: "//",
    blockComment: ["/*", "*/"],
    quotes: '"`',
    capitalRule: true,
    rawBacktick: true,
    keywords: dotted(
      "break.case.chan.const.continue.default.defer.else.fallthrough.for.func.go.goto.if.import.interface.map.package.range.return.select.struct.switch.type.var.nil.true.false",
    ),
    types: dotted(
      "bool.byte.complex64.complex128.error.float32.float64.int.int8.int16.int32.int64.rune.string.uint.uint8.uint16.uint32.uint64.uintptr.any",
    ),
  },
  json: { quotes: '"', keywords: dotted("true.false.null"), types: none },
  shell: {
    lineComment: "#",
    quotes: "\"'",
    shell: true,
    keywords: dotted(
      "if.then.else.elif.fi.for.while.until.do.done.case.esac.function.in.select.time.coproc.return.exit.export.local.readonly.declare.unset.shift.source.alias.echo.printf.cd.pwd.ls.cat.grep.rg.sed.awk.curl.wget.git.npm.bun.cargo.make.docker.kubectl.sudo.chmod.mkdir.rm.cp.mv.find.xargs.test",
    ),
    types: none,
  },
  sql: {
    lineComment: "--",
    blockComment: ["/*", "*/"],
    quotes: "'\"",
    ignoreCase: true,
    keywords: dotted(
      "add.all.alter.and.any.as.asc.begin.between.by.case.cast.check.column.commit.constraint.create.cross.database.default.delete.desc.distinct.drop.else.end.exists.explain.false.foreign.from.full.group.having.if.in.index.inner.insert.into.is.join.key.left.like.limit.not.null.offset.on.or.order.outer.primary.references.returning.right.rollback.select.set.table.then.true.union.unique.update.using.values.view.when.where.with",
    ),
    types: dotted("text.integer.bigint.boolean.date.timestamp.numeric.jsonb.uuid"),
  },
  css: {
    blockComment: ["/*", "*/"],
    quotes: "\"'",
    keywords: dotted("important.media.import.keyframes.font-face.supports.layer.container.from.to.and.or.not.only.screen.print"),
    types: none,
  },
  // The comment of a YAML line is cut off by the line rules before the
  // generic tokenizer sees the rest, so the table itself has no line comment.
  yaml: { quotes: "\"'", keywords: dotted("true.false.null.yes.no.on.off"), types: none },
  diff: { quotes: "", keywords: none, types: none },
  html: { quotes: "", keywords: none, types: none },
  plain: { quotes: "", keywords: none, types: none },
};

const isLetter = (c = "") => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z");
const isDigit = (c = "") => c >= "0" && c <= "9";
const isWordStart = (c = "") => isLetter(c) || c === "_" || c === "$" || c === "@";
const isWordPart = (c = "") => isLetter(c) || isDigit(c) || c === "_" || c === "$";
const isSpace = (c = "") => c === " " || c === "\t" || c === "\n" || c === "\r";
const OPERATORS = "=+-*/%<>!&|^~?:";
const PUNCTUATION = "()[]{},.;";
const SHELL_VARIABLE = /[A-Za-z0-9_@#?$!*-]/;

function runWhile(code: string, from: number, test: (c: string) => boolean): number {
  let i = from;
  while (i < code.length && test(code[i]!)) i++;
  return i;
}

// End (exclusive) of a quoted string opened at `at`; a backslash skips the
// character after it, and an unclosed string runs to the end.
function stringEnd(code: string, at: number, quote: string, escapes: boolean): number {
  let i = at + quote.length;
  while (i < code.length) {
    if (escapes && code[i] === "\\") {
      i += 2;
      continue;
    }
    if (code.startsWith(quote, i)) return i + quote.length;
    i++;
  }
  return code.length;
}

function numberEnd(code: string, at: number): number {
  const prefix = code.slice(at, at + 2).toLowerCase();
  const radix: Partial<Record<string, RegExp>> = { "0x": /[0-9a-fA-F_]/, "0b": /[01_]/, "0o": /[0-7_]/ };
  const digitsOf = radix[prefix];
  if (digitsOf) return runWhile(code, at + 2, (c) => digitsOf.test(c));
  const digits = (c: string) => isDigit(c) || c === "_";
  let i = runWhile(code, at + 1, digits);
  if (code[i] === "." && isDigit(code[i + 1] ?? "")) i = runWhile(code, i + 1, digits);
  if (code[i] === "e" || code[i] === "E") {
    let j = i + 1;
    if (code[j] === "+" || code[j] === "-") j++;
    if (isDigit(code[j] ?? "")) i = runWhile(code, j, isDigit);
  }
  return i;
}

function wordKind(word: string, code: string, end: number, table: LanguageTable): TokenKind {
  const probe = table.ignoreCase ? word.toLowerCase() : word;
  if (table.keywords.has(probe)) return "keyword";
  if (table.types.has(probe)) return "type";
  if (table.capitalRule && /^[A-Z]/.test(word) && !word.includes("_")) return "type";
  const next = runWhile(code, end, (c) => c === " " || c === "\t");
  return code[next] === "(" ? "function" : "plain";
}

function tokenizeGeneric(code: string, table: LanguageTable, out: HighlightToken[]): void {
  let i = 0;
  const push = (kind: TokenKind, end: number) => {
    out.push({ kind, text: code.slice(i, end) });
    i = end;
  };
  while (i < code.length) {
    const c = code[i]!;
    if (isSpace(c)) {
      push("plain", i + 1);
      continue;
    }
    const line = table.lineComment;
    if (line && code.startsWith(line, i) && (!table.shell || i === 0 || isSpace(code[i - 1]))) {
      const newline = code.indexOf("\n", i);
      push("comment", newline < 0 ? code.length : newline);
      continue;
    }
    const block = table.blockComment;
    if (block && code.startsWith(block[0], i)) {
      const close = code.indexOf(block[1], i + block[0].length);
      push("comment", close < 0 ? code.length : close + block[1].length);
      continue;
    }
    if (table.shell && c === "$") {
      if (code[i + 1] === "{") {
        const close = code.indexOf("}", i + 2);
        push("type", close < 0 ? code.length : close + 1);
        continue;
      }
      const end = runWhile(code, i + 1, (ch) => SHELL_VARIABLE.test(ch));
      if (end > i + 1) {
        push("type", end);
        continue;
      }
    }
    if (table.quotes.includes(c)) {
      const triple = c.repeat(3);
      if (table.tripleQuotes && code.startsWith(triple, i)) push("string", stringEnd(code, i, triple, true));
      else push("string", stringEnd(code, i, c, !(table.rawBacktick && c === "`")));
      continue;
    }
    if (isDigit(c)) {
      push("number", numberEnd(code, i));
      continue;
    }
    if (isWordStart(c)) {
      const end = runWhile(code, i + 1, isWordPart);
      push(wordKind(code.slice(i, end), code, end, table), end);
      continue;
    }
    if (OPERATORS.includes(c)) {
      push("operator", runWhile(code, i + 1, (ch) => OPERATORS.includes(ch)));
      continue;
    }
    push(PUNCTUATION.includes(c) ? "punctuation" : "plain", i + 1);
  }
}

function eachLine(code: string, out: HighlightToken[], line: (text: string) => void): void {
  code.split("\n").forEach((text, n) => {
    if (n > 0) out.push({ kind: "plain", text: "\n" });
    line(text);
  });
}

function tokenizeDiff(code: string, out: HighlightToken[]): void {
  eachLine(code, out, (text) => {
    let kind: TokenKind = "plain";
    if (text.startsWith("+++") || text.startsWith("---") || text.startsWith("@@")) kind = "meta";
    else if (text.startsWith("+")) kind = "insert";
    else if (text.startsWith("-")) kind = "delete";
    else if (text.startsWith("diff ") || text.startsWith("index ")) kind = "meta";
    out.push({ kind, text });
  });
}

const YAML_KEY = /^([ \t]*)([^\s:#][^:#]*):( *)(.*)$/s;

function tokenizeYaml(code: string, out: HighlightToken[]): void {
  const table = TABLES.yaml;
  eachLine(code, out, (text) => {
    let comment = "";
    const hash = text.search(/(^|\s)#/);
    if (hash >= 0) {
      const at = text[hash] === "#" ? hash : hash + 1;
      comment = text.slice(at);
      text = text.slice(0, at);
    }
    const key = YAML_KEY.exec(text);
    const dash = text.indexOf("-");
    if (key) {
      const [, indent = "", name = "", spaces = "", value = ""] = key;
      out.push({ kind: "plain", text: indent }, { kind: "type", text: name });
      out.push({ kind: "punctuation", text: ":" }, { kind: "plain", text: spaces });
      tokenizeGeneric(value, table, out);
    } else if (text.trim().startsWith("-")) {
      out.push({ kind: "plain", text: text.slice(0, dash) }, { kind: "punctuation", text: "-" });
      tokenizeGeneric(text.slice(dash + 1), table, out);
    } else {
      tokenizeGeneric(text, table, out);
    }
    if (comment) out.push({ kind: "comment", text: comment });
  });
}

const TAG_NAME = /[A-Za-z][A-Za-z0-9_:-]*/y;
const ATTRIBUTE = /[^\s=>"'/<]+/y;

function tokenizeTag(tag: string, out: HighlightToken[]): void {
  // tag runs from "<" up to and including its ">" (which may be missing)
  out.push({ kind: "punctuation", text: "<" });
  let i = 1;
  if (tag[i] === "/") out.push({ kind: "punctuation", text: "/" }), i++;
  TAG_NAME.lastIndex = i;
  const name = TAG_NAME.exec(tag);
  if (name) out.push({ kind: "keyword", text: name[0] }), (i += name[0].length);
  const body = tag.endsWith(">") ? tag.length - 1 : tag.length;
  while (i < body) {
    const c = tag[i]!;
    if (isSpace(c)) {
      const end = runWhile(tag, i, isSpace);
      out.push({ kind: "plain", text: tag.slice(i, Math.min(end, body)) });
      i = Math.min(end, body);
    } else if (c === '"' || c === "'") {
      const end = Math.min(stringEnd(tag, i, c, false), body);
      out.push({ kind: "string", text: tag.slice(i, end) });
      i = end;
    } else if (c === "=") {
      out.push({ kind: "operator", text: "=" }), i++;
    } else {
      ATTRIBUTE.lastIndex = i;
      const attribute = ATTRIBUTE.exec(tag);
      if (attribute && isLetter(c)) {
        const end = Math.min(i + attribute[0].length, body);
        out.push({ kind: "type", text: tag.slice(i, end) });
        i = end;
      } else {
        out.push({ kind: "punctuation", text: c }), i++;
      }
    }
  }
  if (body < tag.length) out.push({ kind: "punctuation", text: ">" });
}

function tokenizeHtml(code: string, out: HighlightToken[]): void {
  let i = 0;
  while (i < code.length) {
    if (code.startsWith("<!--", i)) {
      const close = code.indexOf("-->", i + 4);
      const end = close < 0 ? code.length : close + 3;
      out.push({ kind: "comment", text: code.slice(i, end) });
      i = end;
      continue;
    }
    const next = code[i + 1] ?? "";
    if (code[i] === "<" && (isLetter(next) || next === "/" || next === "!" || next === "?")) {
      const close = code.indexOf(">", i + 1);
      const end = close < 0 ? code.length : close + 1;
      tokenizeTag(code.slice(i, end), out);
      i = end;
      continue;
    }
    let end = code.indexOf("<", i + 1);
    if (end < 0) end = code.length;
    out.push({ kind: "plain", text: code.slice(i, end) });
    i = end;
  }
}

function merge(tokens: HighlightToken[]): HighlightToken[] {
  const merged: HighlightToken[] = [];
  for (const token of tokens) {
    if (!token.text) continue;
    const last = merged[merged.length - 1];
    if (last && last.kind === token.kind) last.text += token.text;
    else merged.push({ ...token });
  }
  return merged;
}

/** Tokens of `code` in `lang`, not cached: for the growing end of a streaming block. */
export function tokenize(code: string, lang: string): HighlightToken[] {
  const language = resolveLanguage(lang);
  if (language === "plain") return code ? [{ kind: "plain", text: code }] : [];
  const out: HighlightToken[] = [];
  try {
    if (language === "diff") tokenizeDiff(code, out);
    else if (language === "yaml") tokenizeYaml(code, out);
    else if (language === "html") tokenizeHtml(code, out);
    else tokenizeGeneric(code, TABLES[language], out);
  } catch {
    return code ? [{ kind: "plain", text: code }] : [];
  }
  return merge(out);
}

// Whether every newline inside a plain token is one the tokenizer reached between tokens, so the
// text before it tokenizes the same whatever follows. Not so in HTML, whose tags hold plain spaces.
export function breaksBetweenTokens(lang: string): boolean {
  return resolveLanguage(lang) !== "html";
}

const CACHE_LIMIT = 120;
const cache = new Map<string, HighlightToken[]>();

/** Tokens of `code` in `lang`; the returned list is shared through the cache and must not be changed. */
export function highlightCode(code: string, lang: string): HighlightToken[] {
  const key = `${lang}\u0000${code}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const tokens = tokenize(code, lang);
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  cache.set(key, tokens);
  return tokens;
}
