import { expect, test } from "vitest";
import { bidiRuns } from "./bidi";

const run = (text: string, control = false) => ({ text, control });

test.each([
  ["plain text", null],
  ["עברית ו-English", null],
  ["marks \u200e\u200f\u061c stay", null],
  ["\u202egnp.exe", [run("\u202e", true), run("gnp.exe")]],
  ["a\u202ab\u202cc", [run("a"), run("\u202a", true), run("b"), run("\u202c", true), run("c")]],
  ["\u2066\u2067\u2068\u2069", ["\u2066", "\u2067", "\u2068", "\u2069"].map((c) => run(c, true))],
  ["\u202b\u202d end", [run("\u202b", true), run("\u202d", true), run(" end")]],
  ["\u2065\u202f\u2029 are not controls", null],
])("bidiRuns(%j)", (text, runs) => {
  expect(bidiRuns(text)).toEqual(runs);
});
