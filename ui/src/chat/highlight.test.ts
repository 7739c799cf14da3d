import { describe, expect, it } from "vitest";
import { languageLabel } from "./codeLanguages";
import { highlightCode, type TokenKind } from "./highlight";

// Tokens as "kind:text" with plain tokens written bare, which keeps a table
// of expectations readable.
const show = (code: string, lang: string) =>
  highlightCode(code, lang).map((t) => (t.kind === "plain" ? t.text : `${t.kind}:${t.text}`));
const kindOf = (code: string, lang: string, text: string): TokenKind | undefined =>
  highlightCode(code, lang).find((t) => t.text === text)?.kind;

describe("languageLabel", () => {
  it.each([
    [" TSX ", "TypeScript"],
    ["Golang", "Go"],
    ["patch", "Diff"],
    ["svg", "HTML"],
    ["  Haskell ", "Haskell"],
    ["", "Text"],
    ["   ", "Text"],
  ])("%j → %s", (lang, label) => {
    expect(languageLabel(lang)).toBe(label);
  });
});

describe("highlightCode", () => {
  it("gives plain text for an unknown or empty language, and nothing for empty code", () => {
    expect(highlightCode("let x = 1", "haskell")).toEqual([{ kind: "plain", text: "let x = 1" }]);
    expect(highlightCode("let x = 1", "")).toEqual([{ kind: "plain", text: "let x = 1" }]);
    expect(highlightCode("", "ts")).toEqual([]);
  });

  it("tokenizes TypeScript and merges neighbours of one kind", () => {
    expect(show('const n: Foo = bar(0x1F, 1.5e3) // done\n/* x */ `t${a}`', "ts")).toEqual([
      "keyword:const",
      " n",
      "operator::",
      " ",
      "type:Foo",
      " ",
      "operator:=",
      " ",
      "function:bar",
      "punctuation:(",
      "number:0x1F",
      "punctuation:,",
      " ",
      "number:1.5e3",
      "punctuation:)",
      " ",
      "comment:// done",
      "\n",
      "comment:/* x */",
      " ",
      "string:`t${a}`",
    ]);
  });

  it.each([
    ["ts", "SNAKE_CASE", "SNAKE_CASE", "plain"],
    ["ts", "Snake", "Snake", "type"],
    ["ts", "call (x)", "call", "function"],
    ["rust", "let v: Vec<u8> = Vec::new();", "u8", "type"],
    ["python", 's = """a\n"b"\n"""', '"""a\n"b"\n"""', "string"],
    ["python", "x = None # note", "# note", "comment"],
    ["go", "s := `line one\nline two`", "`line one\nline two`", "string"],
    ["go", 's := `raw \\` + "x"', "`raw \\`", "string"],
    ["sql", "SELECT id FROM t", "SELECT", "keyword"],
    ["sql", "select id from t", "select", "keyword"],
    ["sql", "CAST(x AS INTEGER)", "INTEGER", "type"],
    ["json", '{"a": true}', "true", "keyword"],
    ["css", "a { color: red !important }", "important", "keyword"],
    ["shell", "echo ${HOME} $1 $@", "${HOME}", "type"],
    ["shell", "echo $1", "$1", "type"],
  ] as const)("%s: in %j, %j is %s", (lang, code, text, kind) => {
    expect(kindOf(code, lang, text)).toBe(kind);
  });

  it("starts a shell comment only at the start or after white space", () => {
    expect(show("a#b # c", "sh")).toEqual(["a#b ", "comment:# c"]);
    expect(show("#!/bin/sh", "bash")).toEqual(["comment:#!/bin/sh"]);
  });

  it("reads a diff line by line", () => {
    expect(show("diff --git a b\n+++ b.ts\n--- a.ts\n@@ -1 +1 @@\n+new\n-old\n same", "diff")).toEqual([
      "meta:diff --git a b",
      "\n",
      "meta:+++ b.ts",
      "\n",
      "meta:--- a.ts",
      "\n",
      "meta:@@ -1 +1 @@",
      "\n",
      "insert:+new",
      "\n",
      "delete:-old",
      "\n same",
    ]);
  });

  it("reads YAML keys, list dashes and comments", () => {
    expect(show("  name: web # the app\n- on\nurl: a#b", "yaml")).toEqual([
      "  ",
      "type:name",
      "punctuation::",
      " web ",
      "comment:# the app",
      "\n",
      "punctuation:-",
      " ",
      "keyword:on",
      "\n",
      "type:url",
      "punctuation::",
      " a#b",
    ]);
  });

  it("reads HTML tags, attributes and comments", () => {
    expect(show('<!-- c --><a href="x" hidden>t</a>', "html")).toEqual([
      "comment:<!-- c -->",
      "punctuation:<",
      "keyword:a",
      " ",
      "type:href",
      "operator:=",
      'string:"x"',
      " ",
      "type:hidden",
      "punctuation:>",
      "t",
      "punctuation:</",
      "keyword:a",
      "punctuation:>",
    ]);
    expect(show("a < b", "html")).toEqual(["a < b"]);
    expect(show("<p unclosed", "xml")).toEqual(["punctuation:<", "keyword:p", " ", "type:unclosed"]);
  });

  it("runs an unclosed string or comment to the end", () => {
    expect(show('x = "abc', "ts")).toEqual(["x ", "operator:=", " ", 'string:"abc']);
    expect(show("a /* b", "rust")).toEqual(["a ", "comment:/* b"]);
  });

  it("caches results first in, first out, and a hit does not refresh an entry", () => {
    const first = highlightCode("cache-0", "ts");
    expect(highlightCode("cache-0", "ts")).toBe(first);
    for (let i = 1; i < 120; i++) highlightCode(`cache-${i}`, "ts");
    expect(highlightCode("cache-0", "ts")).toBe(first);
    highlightCode("cache-120", "ts");
    expect(highlightCode("cache-0", "ts")).not.toBe(first);
    expect(highlightCode("cache-0", "ts")).toEqual(first);
  });
});
