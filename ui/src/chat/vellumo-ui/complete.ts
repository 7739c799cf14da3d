// Streaming completion: the text of a block that is still arriving becomes the
// best complete program it can — closed with its open quote and brackets when
// that parses, else cut back to its last finished line. At most two parses.

import { streamClosers, tokenizeVellumoUI, type SyntaxProblem, type Token } from "./lexer";
import { VellumoUIParser, type Statement } from "./parser";

export interface CompletedProgram {
  program: { statements: Statement[]; length: number };
  incomplete: boolean;
  errors: SyntaxProblem[];
}

function parse(tokens: Token[]): { statements: Statement[]; errors: SyntaxProblem[] } {
  const parser = new VellumoUIParser(tokens);
  const statements = parser.parseProgram();
  return { statements, errors: parser.getErrors() };
}

// Everything from the last newline token on is dropped.
function cutAtLastNewline(tokens: Token[]): Token[] {
  let last = -1;
  for (let i = tokens.length - 1; i >= 0; i--) {
    if (tokens[i]!.type === "newline") {
      last = i;
      break;
    }
  }
  const kept = last < 0 ? [] : tokens.slice(0, last);
  const end = kept[kept.length - 1]?.end ?? 0;
  return [...kept, { type: "eof", value: "", start: end, end }];
}

const UNFINISHED_END = /[=+\-*/?:,.([{&|<>!]$/;

export function completeVellumoUIStream(text: string): CompletedProgram {
  const length = text.length;
  if (!text.trim()) return { program: { statements: [], length }, incomplete: true, errors: [] };
  const lexed = tokenizeVellumoUI(text);
  if (lexed.openBrackets.length || lexed.unterminated) {
    const closed = parse(tokenizeVellumoUI(text + streamClosers(lexed)).tokens);
    if (!closed.errors.length) return { program: { statements: closed.statements, length }, incomplete: true, errors: lexed.errors };
    const cut = parse(cutAtLastNewline(lexed.tokens));
    return { program: { statements: cut.statements, length }, incomplete: true, errors: [...lexed.errors, ...cut.errors] };
  }
  const plain = parse(lexed.tokens);
  if (plain.errors.length) {
    const trimmed = text.trimEnd();
    const unfinished = trimmed === "" || UNFINISHED_END.test(trimmed);
    const statement = plain.errors[0]?.statement;
    const lastOnly = plain.errors.every((e) => e.statement === statement) && statement !== undefined && statement >= plain.statements.length - 1;
    if (unfinished && lastOnly) {
      const cut = parse(cutAtLastNewline(lexed.tokens));
      return { program: { statements: cut.statements, length }, incomplete: true, errors: [...lexed.errors, ...cut.errors] };
    }
  }
  return { program: { statements: plain.statements, length }, incomplete: false, errors: [...lexed.errors, ...plain.errors] };
}
