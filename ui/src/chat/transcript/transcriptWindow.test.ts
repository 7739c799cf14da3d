import { describe, expect, it } from "vitest";
import { blocksDrawn, blocksInView } from "./transcriptWindow";

describe("blocksInView", () => {
  const heights = [1000, 1000, 1000, 1000, 1000];
  it.each([
    ["the bottom", { top: null, height: 600 }, 0, { from: 4, to: 5 }],
    ["the bottom, with the margin reaching into the block above", { top: null, height: 600 }, 600, { from: 3, to: 5 }],
    ["the top", { top: 0, height: 600 }, 0, { from: 0, to: 1 }],
    ["a view across two blocks", { top: 1800, height: 600 }, 0, { from: 1, to: 3 }],
    ["a view with a margin on both sides", { top: 2200, height: 600 }, 300, { from: 1, to: 4 }],
    ["a view past the end, held to the last block", { top: 9000, height: 600 }, 0, { from: 4, to: 5 }],
  ])("draws %s", (_, view, margin, range) => {
    expect(blocksInView(heights, view, margin)).toEqual(range);
  });

  it("draws nothing of an empty thread", () => {
    expect(blocksInView([], { top: null, height: 600 }, 900)).toEqual({ from: 0, to: 0 });
  });
});

describe("blocksDrawn", () => {
  it.each([
    ["the range alone", { from: 3, to: 5 }, [], [3, 4]],
    ["a kept block far above, without those between", { from: 40, to: 42 }, [2], [2, 40, 41]],
    ["kept blocks inside the range once", { from: 3, to: 6 }, [4, 4], [3, 4, 5]],
    ["no kept block past the thread's end", { from: 0, to: 2 }, [-1, 50], [0, 1]],
  ])("draws %s", (_, range, kept, drawn) => {
    expect(blocksDrawn(range, kept, 50)).toEqual(drawn);
  });
});
