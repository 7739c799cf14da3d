// Recursive descent over the lexer's tokens. A syntax error abandons only its
// statement: parseProgram records it and resumes after the next newline, so a
// program with one bad line still draws the others.

import type { SyntaxProblem, Token } from "./lexer";

export type Expr =
  | { kind: "literal"; value: string | number | boolean | null; at: number }
  | { kind: "ref"; name: string; at: number }
  | { kind: "array"; items: Expr[]; at: number }
  | { kind: "object"; entries: { key: string; value: Expr }[]; at: number }
  | { kind: "call"; name: string; args: Expr[]; at: number }
  | { kind: "invoke"; name: string; args: Expr[]; at: number }
  | { kind: "member"; object: Expr; prop: string; at: number }
  | { kind: "index"; object: Expr; index: Expr; at: number }
  | { kind: "unary"; op: "!" | "-"; operand: Expr; at: number }
  | { kind: "binary"; op: string; left: Expr; right: Expr; at: number }
  | { kind: "ternary"; test: Expr; then: Expr; otherwise: Expr; at: number };

export interface Statement {
  name: string;
  expr: Expr;
  at: number;
}

export class VellumoUISyntaxError extends Error {
  constructor(
    message: string,
    public index: number,
  ) {
    super(message);
  }
}

// Deeper nesting than this is refused as a syntax error before the call stack
// runs out; the evaluator draws at most 32 levels anyway.
const MAX_NESTING = 256;

const describe = (token: Token) => (token.type === "eof" ? "end of program" : token.type === "newline" ? "line break" : token.value);

export class VellumoUIParser {
  private position = 0;
  private errors: SyntaxProblem[] = [];
  private nesting = 0;

  constructor(private tokens: Token[]) {}

  getErrors(): SyntaxProblem[] {
    return this.errors;
  }

  parseProgram(): Statement[] {
    const statements: Statement[] = [];
    let number = 0;
    for (;;) {
      this.skipNewlines();
      if (this.atEnd()) break;
      const statement = number++;
      const before = this.position;
      try {
        const parsed = this.parseStatement();
        statements.push(parsed);
        if (!this.atEnd() && !this.check("newline")) {
          const token = this.peek();
          this.errors.push({ message: `unexpected '${describe(token)}' after the value of '${parsed.name}'`, index: token.start, statement });
          this.skipToStatementEnd();
        }
      } catch (error) {
        if (!(error instanceof VellumoUISyntaxError)) throw error;
        this.errors.push({ message: error.message, index: error.index, statement });
        this.skipToStatementEnd();
        if (this.position === before) this.next();
      }
    }
    return statements;
  }

  parseStatement(): Statement {
    const name = this.peek();
    if (name.type !== "ident") throw new VellumoUISyntaxError("a statement starts with a name, like `root = Card(...)`", name.start);
    this.next();
    if (!this.matchPunct("=")) throw new VellumoUISyntaxError(`'${name.value}' needs '=' — a statement is \`name = expression\``, this.peek().start);
    return { name: name.value, expr: this.parseExpression(), at: name.start };
  }

  parseExpression(): Expr {
    return this.nested(() => this.parseTernary());
  }

  private nested(parse: () => Expr): Expr {
    if (this.nesting >= MAX_NESTING) throw new VellumoUISyntaxError(`this program nests deeper than ${MAX_NESTING} levels`, this.peek().start);
    this.nesting++;
    try {
      return parse();
    } finally {
      this.nesting--;
    }
  }

  parseTernary(): Expr {
    const test = this.parseOr();
    if (!this.matchPunct("?")) return test;
    const then = this.parseExpression();
    if (!this.matchPunct(":")) throw new VellumoUISyntaxError("a ternary needs ':' between its two values", this.peek().start);
    const otherwise = this.parseExpression();
    return { kind: "ternary", test, then, otherwise, at: test.at };
  }

  private binary(operators: string[], operand: () => Expr): Expr {
    let left = operand();
    for (let op = this.matchAnyPunct(operators); op; op = this.matchAnyPunct(operators)) {
      left = { kind: "binary", op, left, right: operand(), at: left.at };
    }
    return left;
  }

  parseOr(): Expr {
    return this.binary(["||"], () => this.parseAnd());
  }

  parseAnd(): Expr {
    return this.binary(["&&"], () => this.parseEquality());
  }

  parseEquality(): Expr {
    return this.binary(["==", "!="], () => this.parseComparison());
  }

  parseComparison(): Expr {
    return this.binary([">", "<", ">=", "<="], () => this.parseAdditive());
  }

  parseAdditive(): Expr {
    return this.binary(["+", "-"], () => this.parseMultiplicative());
  }

  parseMultiplicative(): Expr {
    return this.binary(["*", "/"], () => this.parseUnary());
  }

  parseUnary(): Expr {
    const token = this.peek();
    const op = this.matchAnyPunct(["!", "-"]);
    if (op === "!" || op === "-") return { kind: "unary", op, operand: this.nested(() => this.parseUnary()), at: token.start };
    return this.parsePostfix();
  }

  parsePostfix(): Expr {
    let expr = this.parsePrimary();
    for (;;) {
      if (this.matchPunct(".")) {
        const prop = this.peek();
        if (prop.type !== "ident") throw new VellumoUISyntaxError("a property name is needed after '.'", prop.start);
        this.next();
        expr = { kind: "member", object: expr, prop: prop.value, at: expr.at };
      } else if (this.matchPunct("[")) {
        const index = this.parseExpression();
        if (!this.matchPunct("]")) throw new VellumoUISyntaxError("an index needs a closing ']'", this.peek().start);
        expr = { kind: "index", object: expr, index, at: expr.at };
      } else {
        return expr;
      }
    }
  }

  parsePrimary(): Expr {
    const token = this.peek();
    const at = token.start;
    if (token.type === "string") return this.next(), { kind: "literal", value: token.value, at };
    if (token.type === "number") {
      this.next();
      const value = Number(token.value);
      if (!Number.isFinite(value)) throw new VellumoUISyntaxError(`'${token.value}' is not a number`, at);
      return { kind: "literal", value, at };
    }
    if (token.type === "ident") {
      this.next();
      if (token.value === "true" || token.value === "false") return { kind: "literal", value: token.value === "true", at };
      if (token.value === "null") return { kind: "literal", value: null, at };
      if (this.matchPunct("(")) return { kind: "call", name: token.value, args: this.parseArguments(), at };
      return { kind: "ref", name: token.value, at };
    }
    if (token.type === "at") {
      this.next();
      const name = this.peek();
      if (name.type !== "ident") throw new VellumoUISyntaxError("a function or action name is needed after '@'", name.start);
      this.next();
      if (!this.matchPunct("(")) throw new VellumoUISyntaxError(`'@${name.value}' needs arguments in parentheses`, this.peek().start);
      return { kind: "invoke", name: name.value, args: this.parseArguments(), at };
    }
    if (this.matchPunct("(")) {
      const inner = this.parseExpression();
      if (!this.matchPunct(")")) throw new VellumoUISyntaxError("a group needs a closing ')'", this.peek().start);
      return inner;
    }
    if (this.matchPunct("[")) return this.parseArray(at);
    if (this.matchPunct("{")) return this.parseObject(at);
    if (token.type === "punct") throw new VellumoUISyntaxError(`expected a value before '${token.value}'`, at);
    throw new VellumoUISyntaxError("expected a value", at);
  }

  // The three comma lists below share one shape: empty, or items with an
  // optional trailing comma before the closer.
  private commaList<T>(closer: string, item: () => T, missingComma: string): T[] {
    const items: T[] = [];
    while (!this.matchPunct(closer)) {
      items.push(item());
      if (this.matchPunct(closer)) break;
      if (!this.matchPunct(",")) throw new VellumoUISyntaxError(missingComma, this.peek().start);
    }
    return items;
  }

  parseArray(at: number): Expr {
    return { kind: "array", items: this.commaList("]", () => this.parseExpression(), "a list needs ',' between its values"), at };
  }

  parseObject(at: number): Expr {
    const entries = this.commaList(
      "}",
      () => {
        const key = this.peek();
        if (key.type !== "ident" && key.type !== "string") throw new VellumoUISyntaxError("an object key must be a name or a string", key.start);
        this.next();
        if (!this.matchPunct(":")) throw new VellumoUISyntaxError("an object entry is `key: value`", this.peek().start);
        return { key: key.value, value: this.parseExpression() };
      },
      "an object needs ',' between its entries",
    );
    return { kind: "object", entries, at };
  }

  parseArguments(): Expr[] {
    return this.commaList(")", () => this.parseExpression(), "expected ',' or ')'");
  }

  peek(): Token {
    return this.tokens[this.position]!;
  }

  next(): Token {
    const token = this.tokens[this.position]!;
    if (this.position < this.tokens.length - 1) this.position++;
    return token;
  }

  atEnd(): boolean {
    return this.peek().type === "eof";
  }

  check(type: Token["type"]): boolean {
    return this.peek().type === type;
  }

  matchNewline(): boolean {
    if (!this.check("newline")) return false;
    this.next();
    return true;
  }

  skipNewlines(): void {
    while (this.matchNewline());
  }

  checkPunct(value: string): boolean {
    const token = this.peek();
    return token.type === "punct" && token.value === value;
  }

  matchPunct(value: string): boolean {
    if (!this.checkPunct(value)) return false;
    this.next();
    return true;
  }

  matchAnyPunct(values: string[]): string | null {
    const token = this.peek();
    if (token.type !== "punct" || !values.includes(token.value)) return null;
    this.next();
    return token.value;
  }

  skipToStatementEnd(): void {
    while (!this.atEnd() && !this.matchNewline()) this.next();
  }
}
