import { describe, expect, it } from "vitest";
import { compileVellumoUI, describeValue, UIAction, UIElement, type Value } from "./evaluate";
import { isSafeOpenUrl } from "../links";

const compile = (text: string, caps = {}) => compileVellumoUI(text, { caps });
const messages = (text: string, caps = {}) => compile(text, caps).errors.map((e) => e.message);
// The value of `x`, shown through a Metric so that any value can be read back.
const valueOf = (expr: string) => {
  const r = compile(`root = Metric("x", v)\nv = ${expr}`);
  return { value: r.tree?.props.value, errors: r.errors.map((e) => e.message) };
};

describe("evaluateVellumoUI: program-level rules", () => {
  it("refuses an over-long program without evaluating it", () => {
    const r = compile(`root = Text("${"a".repeat(50)}")`, { programChars: 40 });
    expect(r.tree).toBeNull();
    expect(r.errors).toEqual([{ message: "this program is 65 characters; the limit is 40 — it was not rendered", index: 0 }]);
  });

  it("needs a root, except while the text is still arriving", () => {
    expect(compile(`a = Text("x")`)).toMatchObject({ tree: null, incomplete: false });
    expect(messages(`a = Text("x")`)).toEqual(["a VellumoUI program ends with `root = ...` — this one has no root statement"]);
    expect(compile(`a = Text("x")\nroot = Stack([a,`)).toMatchObject({ incomplete: true });
    expect(compile(`a = Text("x")\nroot = `)).toMatchObject({ tree: null, incomplete: true, errors: [] });
  });

  it("keeps the first of two root statements", () => {
    const r = compile(`root = Text("first")\nroot = Text("second")`);
    expect(r.tree?.props.text).toBe("first");
    expect(r.errors.map((e) => e.message)).toEqual(["'root' is defined more than once — the first definition wins"]);
  });

  it("evaluates only what root reaches, forward references included", () => {
    const r = compile(`root = Stack([t])\nunused = Nope()\nt = Text("x")`);
    expect(r.errors).toEqual([]);
    expect(r.tree?.props.children).toHaveLength(1);
  });

  it("needs root to be a component", () => {
    expect(messages(`root = [1]`)).toEqual(["root must be a component call, but it is a list"]);
  });

  it("reports a reference loop once, at the reference that closes it", () => {
    const r = compile(`root = Stack([a, Text("ok")])\na = b\nb = a`);
    expect(r.errors.map((e) => e.message)).toEqual(["'a' refers to itself — a reference cannot loop"]);
    expect(r.tree?.props.children).toHaveLength(1);
  });

  it("records at most 25 messages", () => {
    const r = compile(`root = Stack([${Array.from({ length: 40 }, () => "Nope()").join(", ")}])`);
    expect(r.errors).toHaveLength(25);
  });

  it("stops at the nesting limit with one message, keeping the levels above it", () => {
    const r = compile(`root = Stack(${"[Stack(".repeat(20)}[]${")]".repeat(20)})`);
    let levels = 0;
    for (let e: UIElement | undefined | null = r.tree; e; e = (e.props.children as UIElement[])[0]) levels++;
    expect(levels).toBe(16);
    expect(r.errors.map((e) => e.message)).toEqual(["this program nests deeper than 32 levels"]);
  });
});

describe("evaluateVellumoUI: expressions", () => {
  const cases: Array<[string, Value | undefined, string[]?]> = [
    [`"a" + 1 + true`, "a1true"],
    [`1 + 2 * 3 - 4 / 2`, 5],
    [`[1, 2] == [1, 2] ? "same" : "differ"`, "same"],
    [`{ a: 1, b: 2 } == { b: 2, a: 1 } ? "same" : "differ"`, "differ"],
    [`1 == "1" ? "same" : "differ"`, "differ"],
    [`"" || "fallback"`, "fallback"],
    [`0 && Nope()`, 0],
    [`!null ? "t" : "f"`, "t"],
    [`"b" > "a" ? "t" : "f"`, "t"],
    [`"abc"[1]`, "b"],
    [`[{ file: "a" }, { other: 1 }, 3, { file: "b" }].file[1]`, "b"],
    [`{ a: 1, a: 2 }.a`, 2],
    [`@Percent(1, 3)`, "33%"],
    [`@Percent(1, 8)`, "13%"],
    [`@Join(["a", "b"])`, "a, b"],
    [`@Join(["a", "b"], " · ")`, "a · b"],
    [`@Sum([1, 2, 3])`, 6],
    [`@Avg([1, 2])`, 1.5],
    [`@Count("four")`, 4],
    [`1 / 0`, undefined, ["dividing by zero has no answer"]],
    [`-"a"`, undefined, ["'-' needs a number, but got a string"]],
    [`[] < 1`, undefined, ["'<' needs two numbers or two strings, but got a list and a number"]],
    [`[] + 1`, undefined, ["'+' needs two numbers or text, but got a list and a number"]],
    [`null * 2`, undefined, ["'*' needs two numbers, but got null and a number"]],
    [`{ a: 1 }.b`, undefined, ["this object has no 'b'"]],
    [`"s".len`, undefined, ["cannot read '.len' from a string"]],
    [`[1][1.5]`, undefined, ["an index must be a whole number, but it is a number"]],
    [`[1][-1]`, undefined, ["index -1 is outside a list of 1 items"]],
    [`"ab"[2]`, undefined, ["index 2 is outside a string of 2 characters"]],
    [`true[0]`, undefined, ["cannot index a boolean"]],
    [`nowhere`, undefined, ["unknown reference 'nowhere' — no statement defines it"]],
    [`@Percent(1, 0)`, undefined, ["@Percent needs a total above zero"]],
    [`@Percent("1", 2)`, undefined, ["@Percent expects two numbers"]],
    [`@Percent(1)`, undefined, ["@Percent takes 2 arguments, but got 1"]],
    [`@Count(1, 2)`, undefined, ["@Count takes 1 argument, but got 2"]],
    [`@Count(3)`, undefined, ["@Count expects a list, but got a number"]],
    [`@Sum(["a"])`, undefined, ["@Sum expects number[], but got a list"]],
    [`@Avg([])`, undefined, ["@Avg needs at least one value"]],
    [`@Join([1])`, undefined, ["@Join expects string[], but got a list"]],
    [`@Join(["a"], 1)`, undefined, ["@Join's separator must be a string"]],
    [`@Join()`, undefined, ["@Join takes 1 or 2 arguments, but got 0"]],
    [
      `@count([1])`,
      undefined,
      ["unknown function or action '@count' — built-ins are @Count, @Sum, @Avg, @Percent, @Join; actions are @Ask, @Copy, @Insert, @Open"],
    ],
  ];
  it.each(cases)("%s", (expr, value, errors = []) => {
    const r = valueOf(expr);
    if (value !== undefined) expect(r.value).toEqual(value);
    // a failed value removes the Metric that needed it, and says why
    expect(r.errors).toEqual(value === undefined ? errors : []);
  });

  it("compares shared structures without walking every path", () => {
    const levels = Array.from({ length: 30 }, (_, i) => `l${i + 1} = [l${i}, l${i}]\nm${i + 1} = [m${i}, m${i}]`).join("\n");
    const r = valueOf(`l30 == m30 ? "same" : "differ"\nl0 = [1]\nm0 = [1]\n${levels}`);
    expect(r.value).toBe("same");
  });

  it("cuts a long string to the limit with one message", () => {
    const r = compile(`root = Text("${"a".repeat(20001)}")`);
    expect((r.tree?.props.text as string).length).toBe(20000);
    expect(r.errors.map((e) => e.message)).toEqual(["a string is 20001 characters long; the limit is 20000 — it was shortened"]);
  });
});

describe("evaluateVellumoUI: actions", () => {
  const action = (call: string) => compile(`root = Button("b", ${call})`);
  it.each([
    ["@ask(\"x\")", "ask"],
    ["@ASK(\"x\")", "ask"],
    ["@Copy(\"x\")", "copy"],
    ["@insert(\"x\")", "insert"],
    ["@Open(\"https://example.org/a\")", "open"],
  ])("%s is the action %s", (call, name) => {
    const value = action(call).tree?.props.action as UIAction;
    expect(value).toBeInstanceOf(UIAction);
    expect(value.name).toBe(name);
  });

  it.each([
    ['@Ask("a", "b")', "@Ask takes one argument, but got 2"],
    ["@Copy(1)", "@Copy expects a string, but got a number"],
    ['@Open("javascript:alert(1)")', '@Open only opens http:// or https:// links — "javascript:alert(1)" was refused'],
    ['@Open("mailto:a@b.c")', '@Open only opens http:// or https:// links — "mailto:a@b.c" was refused'],
  ])("%s is refused", (call, message) => {
    expect(action(call).errors.map((e) => e.message)).toEqual([message]);
  });
});

describe("isSafeOpenUrl", () => {
  it.each([
    ["https://example.org", true],
    [" HTTP://example.org/path?q#f ", true],
    ["https://user@host:8080", true],
    ["https://", false],
    ["https://.example.org", false],
    ["https://example.org./x", false],
    ["https://exa mple.org", false],
    ["https://example.org/\u0085", false],
    ["https://example.org/a\u00a0b", false],
    ["https://example.org/\u202agpj.exe", false],
    ["https://example.org/\u202egpj.exe", false],
    ["https://example.org/\u2066a\u2069", false],
    ["https://example.org/\u200egpj.exe", false],
    ["https://example.org/\u200fgpj.exe", false],
    ["https://example.org/\u061cgpj.exe", false],
    ["https://example.org/\u200d", true],
    ["https://example.org/\u2065", true],
    ["ftp://example.org", false],
    ["mailto:someone@example.org", false],
    ["https://e.org/" + "a".repeat(4096 - 14), true],
    ["https://e.org/" + "a".repeat(4096 - 13), false],
    // the desktop opener counts bytes, not characters
    ["https://e.org/" + "é".repeat(2100), false],
  ])("%s → %s", (url, ok) => {
    expect(isSafeOpenUrl(url)).toBe(ok);
  });
});

describe("evaluateVellumoUI: component calls", () => {
  it("drops a bare string from children and keeps the rest", () => {
    const r = compile(`root = Stack([Text("a"), "b"])`);
    expect((r.tree?.props.children as UIElement[]).map((c) => c.name)).toEqual(["Text"]);
    expect(r.errors.map((e) => e.message)).toEqual(["Stack argument 1 (children) expects components, but one item is a string"]);
  });

  it("takes null in an optional place as not given", () => {
    const r = compile(`root = Badge("ok", null)`);
    expect(r.errors).toEqual([]);
    expect(r.tree?.props).toEqual({ label: "ok" });
    expect(messages(`root = Badge(null)`)).toEqual(["Badge argument 1 (label) expects string, but got null"]);
  });

  it.each([
    ["Nope()", "unknown component 'Nope' — VellumoUI is a closed set; the system prompt lists every component"],
    ["Text()", "Text expects 1 to 2 arguments, but got 0"],
    ['Buttons([], 1)', "Buttons expects 1 argument, but got 2"],
    ['Tabs(["a"])', "Tabs expects 2 arguments, but got 1"],
    ['Badge("a", "loud")', 'Badge argument 2 (tone) expects "neutral" | "accent" | "warn" | "danger" | "success", but got "loud"'],
    ['Badge("a", 3)', 'Badge argument 2 (tone) expects "neutral" | "accent" | "warn" | "danger" | "success", but got a number'],
    ['Metric("a", [])', "Metric argument 2 (value) expects string | number, but got a list"],
    ['Button("a", "ask")', "Button argument 2 (action) expects Action, but got a string"],
    ['Buttons([Text("a")])', "Buttons argument 1 (children) only accepts Button components, but got Text"],
    ['Tabs(["a"], [1])', "Tabs argument 2 (panels) expects a list of component lists"],
    ['List(["a", 1])', "List argument 1 (items) expects strings, but one item is a number"],
    ['Line([1, "a"])', "Line argument 1 (points) expects numbers, but one item is a string"],
    ['Facts([["a"]])', "Facts argument 1 (pairs) expects [string, string] pairs"],
    ['Table(["a"], [1])', "Table argument 2 (rows) expects rows of cells"],
    ['Table(["a"], [[[]]])', "Table argument 2 (rows) expects text or number cells"],
    ["Steps([1])", "Steps argument 1 (steps) expects objects, but one item is a number"],
    ["Steps([{}])", "Steps argument 1 (steps) needs a 'title' string"],
    ['Steps([{ title: 1 }])', "Steps argument 1 (steps) field 'title' expects string, but got a number"],
    ['Steps([{ title: "a", status: "late" }])', 'Steps argument 1 (steps) field \'status\' expects "todo" | "doing" | "done" | "blocked", but got "late"'],
    ['Bars([{ label: "a", value: "1" }])', "Bars argument 1 (data) field 'value' expects number, but got a string"],
    ["Stack(1)", "Stack argument 1 (children) expects Component[], but got a number"],
  ])("%s → %s", (call, message) => {
    expect(messages(`root = Stack([${call}])`)).toContain(message);
  });

  it("keeps unknown keys of records and the first two strings of a pair", () => {
    const r = compile(`root = Stack([Steps([{ title: "a", extra: 1 }]), Facts([["k", "v", "w"]])])`);
    const [steps, facts] = r.tree?.props.children as [UIElement, UIElement];
    expect(steps.props.steps).toEqual([{ title: "a", extra: 1 }]);
    expect(facts.props.pairs).toEqual([["k", "v"]]);
  });

  it("runs the post-checks without failing the call", () => {
    const rows = Array.from({ length: 501 }, () => '["a"]').join(", ");
    const r = compile(`root = Stack([Table(["a", "b"], [${rows}]), Tabs(["a", "b", "c"], [[], []]), Accordion(["a"], [])])`);
    const table = (r.tree?.props.children as UIElement[])[0]!;
    expect((table.props.rows as Value[]).length).toBe(500);
    expect(r.errors.map((e) => e.message)).toEqual([
      "Table row 1 has 1 cells, but there are 2 column headers",
      "Table has 501 rows; only the first 500 are shown",
      "Tabs needs one panel per entry — 3 labels, 2 panels",
      "Accordion needs one panel per entry — 1 titles, 0 panels",
    ]);
  });

  it("cuts charts to their point limit", () => {
    const points = Array.from({ length: 201 }, (_, i) => i).join(", ");
    const bars = Array.from({ length: 201 }, () => '{ label: "a", value: 1 }').join(", ");
    expect(messages(`root = Stack([Line([${points}]), Sparkline([${points}]), Bars([${bars}])])`)).toEqual([
      "Line has 201 points; only the first 200 are shown",
      "Sparkline has 201 points; only the first 200 are shown",
      "Bars has 201 bars; only the first 200 are shown",
    ]);
  });

  it("counts children before their container", () => {
    const texts = Array.from({ length: 2000 }, () => 'Text("a")').join(", ");
    const r = compile(`root = Stack([${texts}])`);
    expect(r.tree).toBeNull();
    expect(r.errors.map((e) => e.message)).toEqual(["this program renders more than 2000 components — the rest was dropped"]);
  });

  it("counts an element each time it is placed", () => {
    // 10 × 10 × 10 × 10 placements of one Text from a program of a few lines
    const r = compile(`t = Text("a")\na = Stack([t,t,t,t,t,t,t,t,t,t])\nb = Stack([a,a,a,a,a,a,a,a,a,a])\nc = Stack([b,b,b,b,b,b,b,b,b,b])\nroot = Stack([c,c,c,c,c,c,c,c,c,c])`);
    expect(r.tree).toBeNull();
    expect(r.errors.map((e) => e.message)).toEqual(["this program renders more than 2000 components — the rest was dropped"]);
  });

  it("bounds what shared data draws, not only the number of components", () => {
    const items = Array.from({ length: 400 }, () => "s").join(",");
    const r = compile(`s = "x"\nitems = [${items}]\nl = List(items)\na = Stack([l,l,l,l,l,l,l,l,l,l])\nb = Stack([a,a,a,a,a,a,a,a,a,a])\nroot = Stack([b,b])`);
    expect(r.tree?.props.children).toEqual([]);
    expect(r.errors.map((e) => e.message)).toEqual([
      "this program draws more than 40000 entries of components, list items, table cells, code tokens and text — the rest was dropped",
    ]);
  });
});

describe("describeValue", () => {
  it.each([
    [null, "null"],
    [[], "a list"],
    [new UIElement("Text", {}, 1, 1), "the Text component"],
    [new UIAction("ask", ""), "an action"],
    [{}, "an object"],
    ["", "a string"],
    [1, "a number"],
    [false, "a boolean"],
  ] as Array<[Value, string]>)("%o → %s", (value, text) => {
    expect(describeValue(value)).toBe(text);
  });
});
