import { describe, expect, it } from "vitest";
import { completeVellumoUIStream } from "./complete";
import { streamClosers, tokenizeVellumoUI } from "./lexer";
import { VellumoUIParser } from "./parser";
import { WORKED_EXAMPLES } from "./prompt";

const parse = (text: string) => {
  const parser = new VellumoUIParser(tokenizeVellumoUI(text).tokens);
  return { statements: parser.parseProgram(), errors: parser.getErrors() };
};

describe("tokenizeVellumoUI", () => {
  it("reads strings with escapes and marks an unterminated one with its quote", () => {
    const done = tokenizeVellumoUI(String.raw`"a\"b\n\t\q"`);
    expect(done.tokens[0]).toMatchObject({ type: "string", value: 'a"b\n\tq', terminated: true });
    const open = tokenizeVellumoUI(`x = 'abc`);
    expect(open.unterminated).toBe(true);
    expect(open.quote).toBe("'");
    expect(open.tokens[2]).toMatchObject({ type: "string", value: "abc", terminated: false });
    expect(tokenizeVellumoUI(`"ends in \\`).unterminated).toBe(true);
  });

  it("ends statements at newlines and semicolons only outside brackets", () => {
    const types = (text: string) => tokenizeVellumoUI(text).tokens.map((t) => t.type);
    expect(types("a = 1; b = 2")).toEqual(["ident", "punct", "number", "newline", "ident", "punct", "number", "eof"]);
    expect(types("a = [1;\n2]")).toEqual(["ident", "punct", "punct", "number", "number", "punct", "eof"]);
  });

  it("reads numbers, with an exponent only when a digit follows the e", () => {
    const values = (text: string) => tokenizeVellumoUI(text).tokens.filter((t) => t.type !== "eof").map((t) => t.value);
    expect(values("1.5e-3 .5 2e x")).toEqual(["1.5e-3", ".5", "2", "e", "x"]);
  });

  it("prefers two-character operators and records stray closers and characters", () => {
    const lexed = tokenizeVellumoUI("a = b >= c && d) # e");
    expect(lexed.tokens.map((t) => t.value)).toEqual(["a", "=", "b", ">=", "c", "&&", "d", ")", "e", ""]);
    expect(lexed.errors.map((e) => e.message)).toEqual(["unexpected ')' — there is no matching '('", "unexpected character '#'"]);
  });

  it("closes an open string first, then brackets innermost first", () => {
    expect(streamClosers(tokenizeVellumoUI(`root = Card("x", [Text("hi`))).toBe(`")])`);
    expect(streamClosers(tokenizeVellumoUI(`a = { b: [1`))).toBe("]}");
  });
});

describe("VellumoUIParser", () => {
  it("builds the expression tree with precedence and associativity", () => {
    const { statements, errors } = parse("x = a || b && !c == -d + e * f.g[0] ? 1 : y ? 2 : 3");
    expect(errors).toEqual([]);
    const e = statements[0]!.expr;
    expect(e).toMatchObject({
      kind: "ternary",
      test: { kind: "binary", op: "||", right: { op: "&&", right: { op: "==", left: { kind: "unary", op: "!" } } } },
      otherwise: { kind: "ternary" },
    });
    const sum = (e as any).test.right.right.right;
    expect(sum).toMatchObject({ kind: "binary", op: "+", left: { kind: "unary", op: "-" }, right: { op: "*", right: { kind: "index", object: { kind: "member", prop: "g" } } } });
  });

  it("parses calls, invokes, lists and objects with trailing commas", () => {
    const { statements, errors } = parse(`root = Card("t", [Text('a'),], ) ; b = @Count({ k: 1, "s p": [], })`);
    expect(errors).toEqual([]);
    expect(statements[0]!.expr).toMatchObject({ kind: "call", name: "Card", args: [{ kind: "literal", value: "t" }, { kind: "array" }] });
    expect(statements[1]!.expr).toMatchObject({ kind: "invoke", name: "Count", args: [{ kind: "object", entries: [{ key: "k" }, { key: "s p" }] }] });
  });

  const errorCases: Array<[string, string]> = [
    ["= 1", "a statement starts with a name, like `root = Card(...)`"],
    ["x 1", "'x' needs '=' — a statement is `name = expression`"],
    ["x = a ? b", "a ternary needs ':' between its two values"],
    ["x = a.", "a property name is needed after '.'"],
    ["x = a[1", "an index needs a closing ']'"],
    ["x = @ (1)", "a function or action name is needed after '@'"],
    ["x = @Count 1", "'@Count' needs arguments in parentheses"],
    ["x = (1", "a group needs a closing ')'"],
    ["x = [1 2]", "a list needs ',' between its values"],
    ["x = {1: 2}", "an object key must be a name or a string"],
    ["x = {a 2}", "an object entry is `key: value`"],
    ["x = {a: 1 b: 2}", "an object needs ',' between its entries"],
    ["x = F(1 2)", "expected ',' or ')'"],
    ["x = )", "expected a value before ')'"],
    ["x = ", "expected a value"],
    ["x = 1e999", "'1e999' is not a number"],
    [`root = Text("a") Text("b")`, "unexpected 'Text' after the value of 'root'"],
  ];
  it.each(errorCases)("%s reports %s", (text, message) => {
    expect(parse(text).errors.map((e) => e.message)).toEqual([message]);
  });

  it("keeps the statements around a broken line and numbers the statement in error", () => {
    const { statements, errors } = parse("a = 1\nb = * 2\nc = 3\n\nd = 4 5\ne = 6");
    expect(statements.map((s) => s.name)).toEqual(["a", "c", "d", "e"]);
    expect(errors.map((e) => e.statement)).toEqual([1, 3]);
  });

  it("refuses nesting beyond its limit as a syntax error rather than overflowing the stack", () => {
    const deep = "x = " + "[".repeat(5000) + "]".repeat(5000) + "\ny = !!!!" + "!".repeat(5000) + "1\nz = 1";
    const { statements, errors } = parse(deep);
    expect(statements.map((s) => s.name)).toEqual(["z"]);
    expect(errors.every((e) => e.message === "this program nests deeper than 256 levels")).toBe(true);
  });
});

describe("completeVellumoUIStream", () => {
  it("treats a blank text as an incomplete empty program", () => {
    expect(completeVellumoUIStream("  \n ")).toEqual({ program: { statements: [], length: 4 }, incomplete: true, errors: [] });
  });

  it("closes a text that ends inside a string argument", () => {
    const r = completeVellumoUIStream(`root = Text("Hel`);
    expect(r.incomplete).toBe(true);
    expect(r.errors).toEqual([]);
    expect(r.program.statements[0]!.expr).toMatchObject({ kind: "call", name: "Text", args: [{ value: "Hel" }] });
    expect(r.program.length).toBe(16);
  });

  it("cuts back to the last line when closing cannot make it valid", () => {
    const r = completeVellumoUIStream(`a = Text("x")\nroot = Stack([a +`);
    expect(r.incomplete).toBe(true);
    expect(r.program.statements.map((s) => s.name)).toEqual(["a"]);
    const closable = completeVellumoUIStream(`a = Text("x")\nroot = Stack([a, Text("y"`);
    expect(closable.program.statements.map((s) => s.name)).toEqual(["a", "root"]);
  });

  it("cuts an unfinished last statement without brackets, but not an error earlier on", () => {
    const last = completeVellumoUIStream("a = 1\nroot = a +");
    expect(last).toMatchObject({ incomplete: true, errors: [] });
    expect(last.program.statements.map((s) => s.name)).toEqual(["a"]);
    const earlier = completeVellumoUIStream("a = \nroot = a +");
    expect(earlier.incomplete).toBe(false);
    expect(earlier.errors.length).toBe(2);
  });

  it("reports a finished but broken program as complete", () => {
    const r = completeVellumoUIStream("root = Text(1) Text(2)");
    expect(r.incomplete).toBe(false);
    expect(r.errors.map((e) => e.message)).toEqual(["unexpected 'Text' after the value of 'root'"]);
  });

  // Every prefix of a finished program must come back as a program; only
  // the line still being written may be in trouble.
  it.each(WORKED_EXAMPLES.map((p, i) => [i + 1, p] as const))("every prefix of worked example %i completes", (_n, program) => {
    for (let end = 0; end <= program.length; end++) {
      const prefix = program.slice(0, end);
      const r = completeVellumoUIStream(prefix);
      const lastLine = prefix.lastIndexOf("\n") + 1;
      for (const e of r.errors) expect(e.index, `${JSON.stringify(prefix)}: ${e.message}`).toBeGreaterThanOrEqual(lastLine);
    }
    expect(completeVellumoUIStream(program)).toMatchObject({ incomplete: false, errors: [] });
  });
});
