// The VellumoUI lexer: one pass that also tracks the open brackets and an
// unterminated string, which is what streaming completion needs to close a
// program that is still arriving.

export type TokenType = "newline" | "string" | "number" | "ident" | "at" | "punct" | "eof";

export interface Token {
  type: TokenType;
  value: string;
  start: number;
  end: number;
  terminated?: boolean;
}

export interface SyntaxProblem {
  message: string;
  index: number;
  statement?: number;
}

export interface LexResult {
  tokens: Token[];
  errors: SyntaxProblem[];
  openBrackets: string[];
  unterminated: boolean;
  quote: string | null;
}

const PUNCTUATION = ["&&", "||", "==", "!=", ">=", "<=", "(", ")", "[", "]", "{", "}", ",", ":", ".", "?", "=", "+", "-", "*", "/", "!", ">", "<"];
const CLOSER_OF: Record<string, string> = { "(": ")", "[": "]", "{": "}" };
const OPENER_OF: Record<string, string> = { ")": "(", "]": "[", "}": "{" };
const ESCAPES: Record<string, string> = { n: "\n", t: "\t", r: "\r" };

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isIdentStart = (c: string | undefined) => c !== undefined && /[A-Za-z_]/.test(c);
const isIdentPart = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_]/.test(c);

function readString(text: string, at: number): { token: Token; terminated: boolean } {
  const quote = text[at];
  let value = "";
  let i = at + 1;
  while (i < text.length) {
    const c = text[i];
    if (c === quote) return { token: { type: "string", value, start: at, end: i + 1, terminated: true }, terminated: true };
    if (c === "\\") {
      if (i + 1 >= text.length) break;
      const next = text[i + 1]!;
      value += ESCAPES[next] ?? next;
      i += 2;
      continue;
    }
    value += c;
    i++;
  }
  return { token: { type: "string", value, start: at, end: text.length, terminated: false }, terminated: false };
}

function numberEnd(text: string, at: number): number {
  let i = at;
  while (isDigit(text[i])) i++;
  if (text[i] === "." && isDigit(text[i + 1])) {
    i++;
    while (isDigit(text[i])) i++;
  }
  if (text[i] === "e" || text[i] === "E") {
    let j = i + 1;
    if (text[j] === "+" || text[j] === "-") j++;
    if (isDigit(text[j])) {
      while (isDigit(text[j])) j++;
      i = j;
    }
  }
  return i;
}

export function tokenizeVellumoUI(text: string): LexResult {
  const tokens: Token[] = [];
  const errors: SyntaxProblem[] = [];
  const open: string[] = [];
  let unterminated = false;
  let quote: string | null = null;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "\n" || c === ";") {
      if (open.length === 0) tokens.push({ type: "newline", value: c, start: i, end: i + 1 });
      i++;
    } else if (c === " " || c === "\t" || c === "\r") {
      i++;
    } else if (c === '"' || c === "'") {
      const read = readString(text, i);
      tokens.push(read.token);
      if (!read.terminated) {
        unterminated = true;
        quote = c;
      }
      i = read.token.end;
    } else if (isDigit(c) || (c === "." && isDigit(text[i + 1]))) {
      const end = numberEnd(text, i);
      tokens.push({ type: "number", value: text.slice(i, end), start: i, end });
      i = end;
    } else if (isIdentStart(c)) {
      let end = i + 1;
      while (isIdentPart(text[end])) end++;
      tokens.push({ type: "ident", value: text.slice(i, end), start: i, end });
      i = end;
    } else if (c === "@") {
      tokens.push({ type: "at", value: "@", start: i, end: i + 1 });
      i++;
    } else {
      const punct = PUNCTUATION.find((p) => text.startsWith(p, i));
      if (!punct) {
        errors.push({ message: `unexpected character '${c}'`, index: i });
        i++;
        continue;
      }
      if (CLOSER_OF[punct]) open.push(punct);
      else if (OPENER_OF[punct]) {
        if (open[open.length - 1] === OPENER_OF[punct]) open.pop();
        else errors.push({ message: `unexpected '${punct}' — there is no matching '${OPENER_OF[punct]}'`, index: i });
      }
      tokens.push({ type: "punct", value: punct, start: i, end: i + punct.length });
      i += punct.length;
    }
  }
  tokens.push({ type: "eof", value: "", start: text.length, end: text.length });
  return { tokens, errors, openBrackets: open, unterminated, quote };
}

export function streamClosers(lexed: LexResult): string {
  let closers = lexed.unterminated && lexed.quote ? lexed.quote : "";
  for (let i = lexed.openBrackets.length - 1; i >= 0; i--) closers += CLOSER_OF[lexed.openBrackets[i]!];
  return closers;
}
