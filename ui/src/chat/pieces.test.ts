import { describe, expect, it } from "vitest";
import { appendFileBlocks, formatByteSize, formatFileBlock, parseFileBlocks, parseFileBlocksAfter, splitVellumoUIBlocks, splitVellumoUIBlocksAfter } from "./pieces";

const file = (path: string, content: string) => ({ path, bytes: content.length, content });

describe("attached-file blocks", () => {
  const contents = [
    "plain text",
    "",
    "ends with a newline\n",
    "````\nfour backticks start this",
    ...[0, 1, 2, 3, 4, 8].map((n) => `before\n${" ".repeat(n)}\`\`\`\nafter`),
    "\t```\n \t ``````",
    "~~~\ntilde fence\n~~~~",
    "```vellumo-ui\nroot = Text(\"x\")\n```",
    "line\r\n```\r\nwindows",
  ];
  const paths = ["notes.txt", "dir/with space.md", 'odd "quoted" name.ts', "C:\\work\\a.rs", "a%b"];

  it("reads back every file whole, whatever its fence lines and path", () => {
    for (const content of contents) {
      for (const path of paths) {
        const text = appendFileBlocks("look at these", [file(path, content), file("second.txt", "two")]);
        const pieces = parseFileBlocks(text);
        expect(pieces.filter((p) => p.kind === "file"), `${path}: ${JSON.stringify(content)}`).toEqual([
          { kind: "file", file: { name: path.split(/[/\\]/).pop(), path, bytes: content.length, content }, complete: true },
          { kind: "file", file: { name: "second.txt", path: "second.txt", bytes: 3, content: "two" }, complete: true },
        ]);
        expect(pieces[0]).toEqual({ kind: "prose", text: "look at these\n" });
      }
    }
  });

  it("writes the path quoted only when it must, and sizes the fence past the text's runs", () => {
    expect(formatFileBlock(file("a.txt", "x"))).toBe("```vellumo-file path=a.txt bytes=1\nx\n```");
    expect(formatFileBlock(file('my "b".txt', "````x"))).toBe('`````vellumo-file path="my %22b%22.txt" bytes=5\n````x\n`````');
  });

  it("appends blocks after the trimmed text and a blank line, or alone", () => {
    expect(appendFileBlocks("hi  \n", [])).toBe("hi  \n");
    expect(appendFileBlocks("hi  \n", [file("a", "1")])).toBe("hi\n\n```vellumo-file path=a bytes=1\n1\n```");
    expect(appendFileBlocks("  \n", [file("a", "1"), file("b", "2")])).toBe("```vellumo-file path=a bytes=1\n1\n```\n\n```vellumo-file path=b bytes=1\n2\n```");
  });

  it("marks a block that never closes and keeps what arrived", () => {
    expect(parseFileBlocks("```vellumo-file path=/tmp/x.log bytes=9\npartial")).toEqual([
      { kind: "file", file: { name: "x.log", path: "/tmp/x.log", bytes: 8, content: "partial\n" }, complete: false },
    ]);
  });

  it("leaves other fences, and file fences without a path, to the prose", () => {
    const text = "```ts\n```vellumo-file path=a\nin code\n```\n```vellumo-file path=\nno path\n```";
    expect(parseFileBlocks(text)).toEqual([{ kind: "prose", text }]);
  });
});

describe("splitVellumoUIBlocks", () => {
  it("splits prose from generated-UI blocks and marks an unclosed one", () => {
    expect(splitVellumoUIBlocks("intro\n```Vellumo-UI title\nroot = Text(\"a\")\n```\nmiddle\n~~~vellumo-ui\nroot =")).toEqual([
      { kind: "prose", text: "intro" },
      { kind: "ui", info: "Vellumo-UI title", code: 'root = Text("a")', complete: true },
      { kind: "prose", text: "middle" },
      { kind: "ui", info: "vellumo-ui", code: "root =", complete: false },
    ]);
  });

  it("needs the closing fence at the start of its line", () => {
    expect(splitVellumoUIBlocks("```vellumo-ui\na = 1\n  ```\nroot = b\n```")).toEqual([{ kind: "ui", info: "vellumo-ui", code: "a = 1\n  ```\nroot = b", complete: true }]);
  });

  it("never looks inside another block, and is never empty", () => {
    const inFile = "````vellumo-file path=a.md bytes=30\n```vellumo-ui\nroot = x\n```\n````";
    expect(splitVellumoUIBlocks(inFile)).toEqual([{ kind: "prose", text: inFile }]);
    expect(splitVellumoUIBlocks("")).toEqual([{ kind: "prose", text: "" }]);
    expect(splitVellumoUIBlocks("```vellumo-uix\n```")).toEqual([{ kind: "prose", text: "```vellumo-uix\n```" }]);
  });
});

describe("formatByteSize", () => {
  it.each([
    [-1, "0 B"],
    [NaN, "0 B"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KiB"],
    [10 * 1024 - 1, "10.0 KiB"],
    [262144, "256 KiB"],
    [1024 * 1024, "1.0 MiB"],
    [5.25 * 1024 * 1024, "5.3 MiB"],
  ])("%d → %s", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});

describe("growing splits", () => {
  const text = [
    "intro",
    "```vellumo-ui\nroot = Text(\"a\")\n```",
    "middle ```vellumo-ui inline",
    "```ts\n```vellumo-ui\nnot a block\n```",
    appendFileBlocks("files", [{ path: "a b.txt", bytes: 3, content: "```\nx" }]),
    "~~~vellumo-ui\nroot = Stack([",
  ].join("\n");

  it.each([1, 4])("match a fresh split at every prefix, growing by %i characters", (step) => {
    let files: ReturnType<typeof parseFileBlocksAfter> | null = null;
    let ui: ReturnType<typeof splitVellumoUIBlocksAfter> | null = null;
    for (let end = 0; end <= text.length; end += step) {
      const prefix = text.slice(0, end);
      files = parseFileBlocksAfter(files, prefix);
      ui = splitVellumoUIBlocksAfter(ui, prefix);
      expect(files.pieces, JSON.stringify(prefix)).toEqual(parseFileBlocks(prefix));
      expect(ui.pieces, JSON.stringify(prefix)).toEqual(splitVellumoUIBlocks(prefix));
    }
  });
});
