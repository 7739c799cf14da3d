// Which blocks of stored rows a long transcript draws: those within a margin of the view. The
// others stand as empty space of their height, measured once drawn and estimated before, so a
// frame costs what is on screen whatever the thread's length.
import type { ChatMessageView } from "../../api/views";

// The view over the blocks, its top in px from the top of the first block; `null` at the bottom.
export type BlockView = { top: number | null; height: number };
export type BlockRange = { from: number; to: number };

// A rough height, so a block not yet drawn holds about the room it will take and the scroll bar
// does not jump when it is drawn. Each row counts the gap above it.
export function estimateBlock(messages: readonly ChatMessageView[]): number {
  let px = 0;
  for (const m of messages) px += (m.role === "tool" ? 32 : m.role === "user" ? 40 : 48) + wrappedLines(m.content, 60) * 21 + 20;
  return px;
}

// Lines of about 90 characters, up to `most`. Scanned, not split: an opening estimates every
// row of the thread in one frame.
function wrappedLines(text: string, most: number): number {
  let lines = 0;
  for (let at = 0; lines < most; ) {
    const end = text.indexOf("\n", at);
    lines += Math.max(1, Math.ceil(((end < 0 ? text.length : end) - at) / 90));
    if (end < 0) break;
    at = end + 1;
  }
  return Math.min(lines, most);
}

// The blocks that meet [top - margin, top + height + margin]; at least one while there are any.
export function blocksInView(heights: readonly number[], view: BlockView, margin: number): BlockRange {
  if (heights.length === 0) return { from: 0, to: 0 };
  const total = heights.reduce((a, b) => a + b, 0);
  const height = view.height;
  const top = view.top ?? Math.max(0, total - height);
  let from = 0;
  let at = 0;
  while (from < heights.length - 1 && at + heights[from]! < top - margin) at += heights[from++]!;
  let to = from;
  while (to < heights.length && at < top + height + margin) at += heights[to++]!;
  return { from, to: Math.max(to, from + 1) };
}

// The blocks to draw, in order: those of the range and the kept ones (a row being edited, the
// reader's selection) wherever they stand; the blocks between stay undrawn space.
export function blocksDrawn(range: BlockRange, kept: readonly number[], count: number): number[] {
  const drawn = new Set<number>();
  for (let i = range.from; i < range.to; i++) drawn.add(i);
  for (const i of kept) if (i >= 0 && i < count) drawn.add(i);
  return [...drawn].sort((a, b) => a - b);
}

export const sumHeights = (heights: readonly number[], from: number, to: number) => {
  let px = 0;
  for (let i = from; i < to; i++) px += heights[i]!;
  return px;
};
