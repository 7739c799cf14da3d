// The rail's list draws only the rows near its visible part: every entry has a fixed height, so
// a list of thousands of threads costs what a screenful costs. A few screens are always drawn,
// which also keeps short lists whole.

import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface RailEntry {
  key: string;
  height: number;
  render: () => ReactNode;
}

const OVERSCAN_PX = 600;
const MIN_PX = 2400;

// The entries to draw for a scroll position: those that meet [top − overscan, bottom + overscan].
export function visibleRange(heights: readonly number[], scrollTop: number, viewport: number): { start: number; end: number; before: number; after: number } {
  const from = Math.max(0, scrollTop - OVERSCAN_PX);
  const to = scrollTop + Math.max(viewport, MIN_PX) + OVERSCAN_PX;
  let y = 0;
  let start = 0;
  while (start < heights.length && y + heights[start]! <= from) y += heights[start++]!;
  const before = y;
  let end = start;
  while (end < heights.length && y < to) y += heights[end++]!;
  let after = 0;
  for (let i = end; i < heights.length; i++) after += heights[i]!;
  return { start, end, before, after };
}

export function RailWindow({ entries, className = "" }: { entries: RailEntry[]; className?: string }) {
  const box = useRef<HTMLDivElement | null>(null);
  // Heights below the minimum draw the same rows, so they are stored as the minimum and a first
  // measurement of a fresh list costs no second render.
  const [view, setView] = useState({ top: 0, height: MIN_PX });
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      const next = { top: element.scrollTop, height: Math.max(element.clientHeight, MIN_PX) };
      setView((v) => (v.top === next.top && v.height === next.height ? v : next));
    };
    measure();
    element.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    resize?.observe(element);
    return () => {
      element.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, []);
  const range = visibleRange(
    entries.map((e) => e.height),
    view.top,
    view.height,
  );
  return (
    <div ref={box} className={className}>
      <div style={{ height: range.before }} />
      {entries.slice(range.start, range.end).map((entry) => (
        <div key={entry.key} style={{ height: entry.height }}>
          {entry.render()}
        </div>
      ))}
      <div style={{ height: range.after }} />
    </div>
  );
}
