import { describe, expect, it } from "vitest";
import { liveRounds } from "./liveRounds";

const tool = (callId: string, at: number) => ({ tool: "t", ok: true, summary: "s", callId, at });

describe("liveRounds", () => {
  it.each([
    ["no tool yet: one streaming round", "Hello", [], [["Hello", []]]],
    ["a round's tools share its text", "AB", [tool("1", 1), tool("2", 1)], [["A", ["1", "2"]], ["B", []]]],
    ["each round's text comes before its own tools", "AB", [tool("1", 1), tool("2", 1), tool("3", 2)], [["A", ["1", "2"]], ["B", ["3"]], ["", []]]],
    ["a tool before any text opens with an empty round", "A", [tool("1", 0)], [["", ["1"]], ["A", []]]],
    ["an offset past the text is held to its end", "AB", [tool("1", 9)], [["AB", ["1"]], ["", []]]],
  ])("%s", (_, text, activities, rounds) => {
    expect(liveRounds({ text, activities }).map((r) => [r.text, r.tools.map((t) => t.callId)])).toEqual(rounds);
  });
});
