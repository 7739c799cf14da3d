import { describe, expect, it } from "vitest";
import { parseInline } from "./inline";
import { parseMarkdown, parseMarkdownAfter, splitTableRow, type MarkdownParse } from "./markdown";

describe("parseMarkdown", () => {
  it("reads headings, rules, paragraphs and block quotes", () => {
    expect(parseMarkdown("# Title \r\n\r\nline one\nline two\n* * *\n> quoted\n>> deeper\n####### seven")).toEqual([
      { type: "heading", level: 1, text: "Title" },
      { type: "paragraph", text: "line one\nline two" },
      { type: "hr" },
      { type: "blockquote", blocks: [{ type: "paragraph", text: "quoted" }, { type: "blockquote", blocks: [{ type: "paragraph", text: "deeper" }] }] },
      { type: "paragraph", text: "####### seven" },
    ]);
  });

  it("opens a code block only for at most one info word", () => {
    expect(parseMarkdown("```TS  \nlet a\n```")).toEqual([{ type: "code", lang: "ts", code: "let a", closed: true }]);
    expect(parseMarkdown("``` ts title\nlet a\n```")).toEqual([{ type: "paragraph", text: "``` ts title\nlet a" }, { type: "code", lang: "", code: "", closed: false }]);
    expect(parseMarkdown("~~~~\n~~~\n```\n~~~~~ \nafter")).toEqual([
      { type: "code", lang: "", code: "~~~\n```", closed: true },
      { type: "paragraph", text: "after" },
    ]);
    expect(parseMarkdown("```py\nprint(1)")).toEqual([{ type: "code", lang: "py", code: "print(1)", closed: false }]);
  });

  it("reads nested lists, task boxes and continuation lines", () => {
    const [list] = parseMarkdown("3. first\n   more\n4. [x] done\n   - [ ] open\n\n   - child\n5) other kind");
    expect(list).toEqual({
      type: "list",
      ordered: true,
      start: 3,
      items: [
        { text: "first\nmore", checked: null, children: [] },
        {
          text: "done",
          checked: true,
          children: [{ type: "list", ordered: false, start: 1, items: [{ text: "open", checked: false, children: [] }, { text: "child", checked: null, children: [] }] }],
        },
        { text: "other kind", checked: null, children: [] },
      ],
    });
  });

  it("continues a list across a blank line only into another list line", () => {
    expect(parseMarkdown("- a\n\n- b")).toEqual([
      { type: "list", ordered: false, start: 1, items: [{ text: "a", checked: null, children: [] }, { text: "b", checked: null, children: [] }] },
    ]);
    expect(parseMarkdown("- a\n\nafter")).toEqual([
      { type: "list", ordered: false, start: 1, items: [{ text: "a", checked: null, children: [] }] },
      { type: "paragraph", text: "after" },
    ]);
    expect(parseMarkdown("- a\n* b").map((b) => b.type)).toEqual(["list"]);
    expect(parseMarkdown("- a\n1. b").map((b) => b.type)).toEqual(["list", "list"]);
  });

  it("reads a table with alignments, escaped pipes and ragged rows", () => {
    expect(parseMarkdown("| a | b \\| c | d |\n|:--|--:|:-:|\n| 1 | 2 |\nx | y | z | w\n\nafter")).toEqual([
      { type: "table", header: ["a", "b | c", "d"], align: ["left", "right", "center"], rows: [["1", "2"], ["x", "y", "z", "w"]] },
      { type: "paragraph", text: "after" },
    ]);
    expect(parseMarkdown("a | b\n|---|\ntext")[0]?.type).toBe("paragraph");
    expect(splitTableRow("| a \\|")).toEqual(["a |"]);
  });

  it("lets a paragraph run into a table line but not into a heading", () => {
    expect(parseMarkdown("text\n| a | b |\n# h").map((b) => b.type)).toEqual(["paragraph", "heading"]);
  });

  it("reads quotes nested past its limit as text instead of recursing", () => {
    const blocks = parseMarkdown(">".repeat(10000) + " deep");
    let depth = 0;
    for (let b = blocks[0]; b?.type === "blockquote"; b = b.blocks[0]) depth++;
    expect(depth).toBe(32);
  });
});

describe("parseInline", () => {
  it("reads escapes, code spans and emphasis", () => {
    expect(parseInline("\\*a\\* `` x ` y `` **b *c* ~~d~~** _e_")).toEqual([
      { type: "text", text: "*a* " },
      { type: "code", text: " x ` y " },
      { type: "text", text: " " },
      { type: "strong", children: [{ type: "text", text: "b " }, { type: "em", children: [{ type: "text", text: "c" }] }, { type: "text", text: " " }, { type: "del", children: [{ type: "text", text: "d" }] }] },
      { type: "text", text: " " },
      { type: "em", children: [{ type: "text", text: "e" }] },
    ]);
  });

  it("leaves unbalanced markers and empty pairs as text", () => {
    expect(parseInline("a ** b `c ~~")).toEqual([{ type: "text", text: "a ** b `c ~~" }]);
    expect(parseInline("****")).toEqual([{ type: "text", text: "****" }]);
  });

  it("never starts emphasis on an underscore inside a word", () => {
    expect(parseInline("snake_case_name, 2_000 and a__b__c")).toEqual([{ type: "text", text: "snake_case_name, 2_000 and a__b__c" }]);
    expect(parseInline("_one_two_ and __init__")).toEqual([
      { type: "em", children: [{ type: "text", text: "one_two" }] },
      { type: "text", text: " and " },
      { type: "strong", children: [{ type: "text", text: "init" }] },
    ]);
  });

  it("reads text nested past depth 8 as plain text", () => {
    expect(parseInline("**a *b***", 9)).toEqual([{ type: "text", text: "**a *b***" }]);
    expect(parseInline("**a *b* c**", 8)).toEqual([{ type: "strong", children: [{ type: "text", text: "a *b* c" }] }]);
  });

  it("makes links of http and https targets only", () => {
    expect(parseInline('[the *docs*](https://e.org/a_(b) "Title") and <https://e.org/x>')).toEqual([
      { type: "link", href: "https://e.org/a_(b)", children: [{ type: "text", text: "the " }, { type: "em", children: [{ type: "text", text: "docs" }] }] },
      { type: "text", text: " and " },
      { type: "link", href: "https://e.org/x", children: [{ type: "text", text: "https://e.org/x" }] },
    ]);
    expect(parseInline("[x](javascript:alert(1)) [m](mailto:a@b.c) <mailto:a@b.c>")).toEqual([{ type: "text", text: "x m <mailto:a@b.c>" }]);
  });

  it("turns images into text, safe target or not", () => {
    expect(parseInline("![a cat](https://e.org/cat.png)")).toEqual([{ type: "link", href: "https://e.org/cat.png", children: [{ type: "text", text: "a cat" }], image: true }]);
    expect(parseInline("![a cat](file:///etc/passwd)")).toEqual([{ type: "text", text: "Image: a cat" }]);
  });

  it("keeps markers that never close as text, however many there are", () => {
    expect(parseInline("[a](b")).toEqual([{ type: "text", text: "[a](b" }]);
    const many = "[".repeat(50000) + "(".repeat(50000) + "<".repeat(50000) + "```" + " _a_a".repeat(20000) + "** ~~ x_y";
    expect(parseInline(many).map((n) => n.type)).toEqual(["text"]);
  });

  it("does not nest links inside a link's label", () => {
    expect(parseInline("[[in](https://a.org)](https://b.org)")).toEqual([
      { type: "link", href: "https://b.org", children: [{ type: "text", text: "[in](https://a.org)" }] },
    ]);
  });
});

describe("parseMarkdownAfter", () => {
  // Growing a text one piece at a time must read exactly as reading it whole.
  const text = [
    "# Title",
    "para one\nstill one\n---",
    "- a\n\n  - nested\n\n- b\ncontinued",
    "1. x\n2. y",
    "> quote\n> more",
    "```ts\nlet a = 1\n```",
    "| h | i |\n|---|---|\n| 1 | 2 |",
    "last paragraph with `code`\r\nand a CRLF",
    "~~~\nunclosed",
  ].join("\n\n");

  it.each([1, 3, 7])("gives the fresh result at every prefix, growing by %i characters", (step) => {
    let previous: MarkdownParse | null = null;
    for (let end = 0; end <= text.length; end += step) {
      previous = parseMarkdownAfter(previous, text.slice(0, end));
      expect(previous.blocks, JSON.stringify(text.slice(0, end))).toEqual(parseMarkdown(text.slice(0, end)));
    }
  });

  it("keeps the settled blocks as the same objects, and starts over for a text it does not extend", () => {
    const first = parseMarkdownAfter(null, "# a\n\nb\n\nc\n\nd");
    const next = parseMarkdownAfter(first, "# a\n\nb\n\nc\n\nd and more");
    expect(next.blocks[0]).toBe(first.blocks[0]);
    expect(next.blocks[1]).toBe(first.blocks[1]);
    const other = parseMarkdownAfter(next, "# z");
    expect(other.blocks).toEqual([{ type: "heading", level: 1, text: "z" }]);
  });
});
