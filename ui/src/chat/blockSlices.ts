// A long text drawn whole in one frame holds the window for as long as its layout takes (up to
// a second for a 100,000-token reply). Its blocks are drawn in slices instead, one a frame, each
// block whole, in order; a text that grows by less than a slice (a stream at any pace) is drawn
// at once.
import { useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

// About a tenth of a second of a frame in the desktop window at most. Fewer, larger slices
// measured no slower to show whole and left the web process less memory to give back afterwards.
export const SLICE_CHARS = 40_000;

// The end of the slice that starts at block `from`: the whole blocks that fit the budget of
// characters, at least one, however long.
export function sliceEnd(starts: readonly number[], length: number, from: number, budget: number): number {
  if (from >= starts.length) return starts.length;
  const first = starts[from]!;
  let to = from + 1;
  while (to < starts.length && (starts[to + 1] ?? length) - first <= budget) to++;
  return to;
}

// How many of the blocks (given by where each starts in a text of `length`) to draw: those in
// the page, then all the rest when it fits a slice (a stream's growth), else one slice more when
// a frame lets it in. A stream's updates between frames then add no slice. The frame is asked for
// as a slice is put in the page (a passive effect would come a frame later).
export function useBlocksDrawn(starts: readonly number[], length: number): number {
  const drawn = useRef(0);
  const following = useRef(0);
  const [allowed, allow] = useState(0);
  const count = starts.length;
  const base = Math.min(drawn.current, count);
  const next = sliceEnd(starts, length, base, SLICE_CHARS);
  const shown = base === 0 || next === count ? next : Math.max(base, Math.min(allowed, count));
  const waiting = shown < count;
  useLayoutEffect(() => {
    drawn.current = shown;
    following.current = sliceEnd(starts, length, shown, SLICE_CHARS);
  });
  useLayoutEffect(() => {
    if (!waiting) return;
    // Drawn inside the frame, after its scroll events: the event of the transcript's last move to
    // the bottom then never finds rows grown under it and takes that for the reader scrolling up.
    const frame = requestAnimationFrame(() => flushSync(() => allow(following.current)));
    return () => cancelAnimationFrame(frame);
  }, [shown, waiting]);
  return shown;
}
