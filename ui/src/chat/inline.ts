// Inline Markdown: escapes, code spans, links, images (as text only),
// autolinks, strong, emphasis and strike-through, in one walk over the text.
// Searches that fail are remembered, so unbalanced markers stay linear.

import { isSafeOpenUrl } from "./links";

export type InlineNode =
  | { type: "text"; text: string }
  | { type: "code"; text: string }
  | { type: "strong" | "em" | "del"; children: InlineNode[] }
  | { type: "link"; href: string; children: InlineNode[]; image?: true };

const MAX_DEPTH = 8;
const ESCAPABLE = new Set("\\`*_{}[]()#+-.!~>|");
const WORDISH = /[A-Za-z0-9_]/;

const isEscaped = (text: string, at: number) => {
  let n = 0;
  while (at - n - 1 >= 0 && text[at - n - 1] === "\\") n++;
  return n % 2 === 1;
};

// Matching closers of every "[" and "(" in one pass, with escapes skipped;
// scanning forward from each opener instead is quadratic on "[[[[…".
function matchBrackets(text: string): Map<number, number> {
  const matches = new Map<number, number>();
  const squares: number[] = [];
  const rounds: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "[") squares.push(i);
    else if (c === "]" && squares.length) matches.set(squares.pop()!, i);
    else if (c === "(") rounds.push(i);
    else if (c === ")" && rounds.length) matches.set(rounds.pop()!, i);
  }
  return matches;
}

const TITLED = /^(\S+)\s+("[^"]*"|'[^']*'|\([^)]*\))$/s;

class InlineWalk {
  private nodes: InlineNode[] = [];
  private plain = "";
  private missing = new Set<string>();
  private brackets: Map<number, number> | null = null;

  constructor(
    private text: string,
    private depth: number,
    private inLink: boolean,
  ) {}

  run(): InlineNode[] {
    const { text } = this;
    let i = 0;
    while (i < text.length) i = this.step(i);
    this.flush();
    return this.nodes;
  }

  private flush() {
    if (this.plain) this.nodes.push({ type: "text", text: this.plain });
    this.plain = "";
  }

  private emit(node: InlineNode) {
    this.flush();
    this.nodes.push(node);
  }

  private step(i: number): number {
    const { text } = this;
    const c = text[i];
    if (c === "\\" && ESCAPABLE.has(text[i + 1] ?? "")) {
      this.plain += text[i + 1];
      return i + 2;
    }
    if (c === "`") return this.codeSpan(i);
    if (!this.inLink && (c === "[" || (c === "!" && text[i + 1] === "["))) {
      const end = this.link(i, c === "!");
      if (end > i) return end;
    }
    if (!this.inLink && c === "<") {
      const end = this.autolink(i);
      if (end > i) return end;
    }
    const pair = text.slice(i, i + 2);
    if (pair === "**" || pair === "__" || pair === "~~") return this.delimited(i, pair, pair === "~~" ? "del" : "strong");
    if (c === "*" || c === "_") return this.delimited(i, c, "em");
    this.plain += c;
    return i + 1;
  }

  private codeSpan(i: number): number {
    const { text } = this;
    let run = 1;
    while (text[i + run] === "`") run++;
    const key = "`".repeat(run);
    if (!this.missing.has(key)) {
      for (let j = text.indexOf(key, i + run + 1); j >= 0; j = text.indexOf(key, j + 1)) {
        let end = j;
        while (text[end] === "`") end++;
        if (end - j !== run) {
          j = end - 1;
          continue;
        }
        if (isEscaped(text, j)) continue;
        this.emit({ type: "code", text: text.slice(i + run, j) });
        return j + run;
      }
      this.missing.add(key);
    }
    this.plain += key;
    return i + run;
  }

  private link(i: number, image: boolean): number {
    const { text } = this;
    this.brackets ??= matchBrackets(text);
    const open = image ? i + 1 : i;
    const close = this.brackets.get(open);
    if (close === undefined || text[close + 1] !== "(") return i;
    const end = this.brackets.get(close + 1);
    if (end === undefined) return i;
    const label = text.slice(open + 1, close);
    let href = text.slice(close + 2, end).trim();
    const titled = TITLED.exec(href);
    if (titled) href = titled[1]!;
    if (!isSafeOpenUrl(href)) {
      this.plain += image ? `Image: ${label}` : label;
    } else {
      // A label holds no further links (anchors do not nest), which also
      // keeps the restart at depth 0 from recursing without bound.
      const children = new InlineWalk(label, 0, true).run();
      this.emit(image ? { type: "link", href: href.trim(), children, image: true } : { type: "link", href: href.trim(), children });
    }
    return end + 1;
  }

  private autolink(i: number): number {
    const { text } = this;
    let j = i + 1;
    while (j < text.length && text[j] !== ">" && text[j] !== "<" && !/\s/.test(text[j]!)) j++;
    if (text[j] !== ">") return i;
    const url = text.slice(i + 1, j);
    if (!isSafeOpenUrl(url)) return i;
    this.emit({ type: "link", href: url, children: [{ type: "text", text: url }] });
    return j + 1;
  }

  private delimited(i: number, marker: string, type: "strong" | "em" | "del"): number {
    const { text } = this;
    const after = i + marker.length;
    // An underscore inside a word is text: it opens only with no word
    // character before it, and closes only with none after it.
    const underscore = marker[0] === "_";
    const intraword = underscore && WORDISH.test(text[i - 1] ?? "");
    if (!intraword && !this.missing.has(marker)) {
      let close = text.indexOf(marker, after);
      while (close >= 0 && (isEscaped(text, close) || (underscore && WORDISH.test(text[close + marker.length] ?? "")))) {
        close = text.indexOf(marker, close + 1);
      }
      if (close < 0) this.missing.add(marker);
      else if (close > after) {
        this.emit({ type, children: parseInlineAt(text.slice(after, close), this.depth + 1, this.inLink) });
        return close + marker.length;
      }
    }
    this.plain += marker;
    return after;
  }
}

function parseInlineAt(text: string, depth: number, inLink: boolean): InlineNode[] {
  if (depth > MAX_DEPTH) return text ? [{ type: "text", text }] : [];
  return new InlineWalk(text, depth, inLink).run();
}

export function parseInline(text: string, depth = 0): InlineNode[] {
  return parseInlineAt(text, depth, false);
}
