import { describe, expect, it } from "vitest";
import { createDeltaBatcher } from "./deltaBatcher";

// A manual clock and frame queue: nothing runs until the test says so.
function rig(intervalMs?: number) {
  let time = 0;
  let frames: (() => void)[] = [];
  const flushes: Record<string, string>[] = [];
  const batcher = createDeltaBatcher({
    onFlush: (texts) => flushes.push(Object.fromEntries(texts)),
    intervalMs,
    now: () => time,
    schedule: (cb) => frames.push(cb),
    cancel: () => {
      frames = [];
    },
  });
  const frame = (advance: number) => {
    time += advance;
    const due = frames;
    frames = [];
    due.forEach((cb) => cb());
  };
  return { batcher, flushes, frame, frames: () => frames.length };
}

describe("createDeltaBatcher", () => {
  it("coalesces a burst per request into one flush, then waits out the interval", () => {
    const { batcher, flushes, frame } = rig();
    batcher.push("a", "Hel");
    batcher.push("b", "x");
    batcher.push("a", "lo");
    expect(batcher.pending()).toBe(6);
    frame(16);
    expect(flushes).toEqual([{ a: "Hello", b: "x" }]);
    batcher.push("a", " world");
    frame(16); // 16 ms after the last flush: too soon
    frame(16);
    expect(flushes).toHaveLength(1);
    frame(20); // 52 ms
    expect(flushes).toEqual([{ a: "Hello", b: "x" }, { a: " world" }]);
  });

  it("flushes at once on demand, ignores empty text and drops everything once disposed", () => {
    const { batcher, flushes, frame, frames } = rig();
    batcher.push("a", "");
    expect(frames()).toBe(0);
    batcher.push("a", "pending");
    batcher.flush();
    expect(flushes).toEqual([{ a: "pending" }]);
    expect(frames()).toBe(0);
    batcher.flush(); // nothing pending: no empty flush
    batcher.push("a", "lost");
    batcher.dispose();
    batcher.push("a", "after");
    frame(100);
    batcher.flush();
    expect(flushes).toHaveLength(1);
    expect(batcher.pending()).toBe(0);
  });

  it("treats a negative interval as none", () => {
    const { batcher, flushes, frame } = rig(-5);
    batcher.push("a", "1");
    frame(0);
    batcher.push("a", "2");
    frame(0);
    expect(flushes).toEqual([{ a: "1" }, { a: "2" }]);
  });
});
