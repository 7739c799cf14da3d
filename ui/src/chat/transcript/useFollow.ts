// Which of a transcript's blocks are drawn, and whether it follows the newest turn: it does while
// the reader stays within 48 px of the bottom, and keeps the block they look at where it stands
// while blocks above it are drawn or taken away.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { ChatMessageView } from "../../api/views";
import { blocksDrawn, blocksInView, estimateBlock, type BlockRange, type BlockView } from "./transcriptWindow";

export const STUCK_PX = 48;
// Stored rows are grouped in blocks, and only the blocks within about a window of the view are
// in the page; the others are empty space of their height. A long thread then costs a frame,
// and each drawing of the transcript, only what is near the screen. A block is small because a
// scroll draws a whole block in one frame: four rows keep that frame short.
export const ROWS_PER_BLOCK = 4;
const MARGIN_PX = 900;

// A thread just opened draws first only the blocks on screen, and the margin around them on the
// next frame: the opening's frame then holds what the reader sees, not three screens of rows.
// Known by the thread's first row, which the rows of the thread shown before do not share. A
// view of no height (not laid out) shows nothing to go by, so it draws the margin at once.
function useMargin(messages: ChatMessageView[], viewHeight: number, beforeWiden: () => void): number {
  const first = messages[0]?.message_id ?? null;
  const [wideFrom, setWideFrom] = useState<number | null>(null);
  const widen = useRef(beforeWiden);
  widen.current = beforeWiden;
  useEffect(() => {
    if (first === null || wideFrom === first) return;
    const frame = requestAnimationFrame(() => {
      widen.current();
      setWideFrom(first);
    });
    return () => cancelAnimationFrame(frame);
  }, [first, wideFrom]);
  return viewHeight === 0 || wideFrom === first ? MARGIN_PX : 0;
}

export const blockAt = (messages: ChatMessageView[], i: number) => messages.slice(i * ROWS_PER_BLOCK, (i + 1) * ROWS_PER_BLOCK);

// Each block's height: measured where it was drawn, estimated once where it was not. Reads one
// message a block, and the rows of a block only the first time it is seen.
function blockHeights(messages: ChatMessageView[], known: Map<string, number>): number[] {
  const heights: number[] = [];
  for (let at = 0; at < messages.length; at += ROWS_PER_BLOCK) {
    const key = `${messages[at]!.message_id}:${Math.min(ROWS_PER_BLOCK, messages.length - at)}`;
    let px = known.get(key);
    if (px === undefined) known.set(key, (px = estimateBlock(blockAt(messages, at / ROWS_PER_BLOCK))));
    heights.push(px);
  }
  return heights;
}

// The first drawn block still on screen, where its top stands, and the scroll position then: the
// reader may scroll on before the change is drawn, and that scroll is theirs to keep.
type Anchor = { key: string; y: number; scrollTop: number };
function anchorOf(el: HTMLElement): Anchor | null {
  const top = el.getBoundingClientRect().top;
  for (const block of el.querySelectorAll<HTMLElement>("[data-block]")) {
    const box = block.getBoundingClientRect();
    if (box.bottom > top) return { key: block.dataset.block!, y: box.top, scrollTop: el.scrollTop };
  }
  return null;
}

const fromBottom = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;
// Where the reader is, from the top of the rows.
const viewOf = (el: HTMLElement, rows: HTMLElement | null): BlockView => ({ top: el.scrollTop - (rows?.offsetTop ?? 0), height: el.clientHeight });

const sameRange = (a: BlockRange, b: BlockRange) => a.from === b.from && a.to === b.to;

// The first rows of the blocks the reader's selection starts and ends in: a block taken out of
// the page would take the selection with it.
function useSelectedBlocks(rows: RefObject<HTMLDivElement | null>): number[] {
  const [selected, setSelected] = useState<number[]>([]);
  useEffect(() => {
    const follow = () => {
      const selection = document.getSelection();
      const ids: number[] = [];
      for (const node of selection && !selection.isCollapsed ? [selection.anchorNode, selection.focusNode] : []) {
        const block = (node instanceof Element ? node : node?.parentElement)?.closest<HTMLElement>("[data-block]");
        if (block && rows.current?.contains(block)) ids.push(Number(block.dataset.block!.split(":")[0]));
      }
      setSelected((was) => (was.length === ids.length && was.every((id, i) => id === ids[i]) ? was : ids));
    };
    document.addEventListener("selectionchange", follow);
    return () => document.removeEventListener("selectionchange", follow);
  }, [rows]);
  return selected;
}

// The blocks drawn wherever the view is: the one holding a row being edited, so its draft
// survives a scroll away and back, and those the selection spans, so it survives too.
function keptBlocks(messages: ChatMessageView[], editingId: number | null, selected: number[]): number[] {
  const blockOf = (id: number) => Math.floor(messages.findIndex((m) => m.message_id === id) / ROWS_PER_BLOCK);
  const kept = editingId === null ? [] : [blockOf(editingId)];
  const spanned = selected.map(blockOf).filter((i) => i >= 0);
  if (spanned.length) for (let i = Math.min(...spanned); i <= Math.max(...spanned); i++) kept.push(i);
  return kept;
}

type Following = {
  messages: ChatMessageView[];
  // Every row shown and the live replies: a reader at the bottom stays there as they change.
  shown: ChatMessageView[];
  live: readonly unknown[];
  conversationId: string | null;
  editingId: number | null;
  // Nothing but the greeting, which is read from its top.
  empty: boolean;
};

export function useFollow({ messages, shown, live, conversationId, editingId, empty }: Following) {
  const scroller = useRef<HTMLDivElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  const [stuck, setStuck] = useState(true);
  const stuckRef = useRef(true);
  // The scroll position as of the last scroll event or move to the bottom: a scroll whose event
  // has not come yet stands elsewhere.
  const seenTop = useRef(0);
  const known = useRef(new Map<string, number>());
  const heights = blockHeights(messages, known.current);
  const heightsRef = useRef(heights);
  heightsRef.current = heights;
  // Where the reader is; set by the scroll only when it changes what is drawn.
  const [view, setView] = useState<BlockView>({ top: null, height: 0 });
  const viewHeight = useRef(view.height);
  viewHeight.current = view.height;
  // A block drawn before and after a change of what is drawn, and where it stood on screen.
  const anchor = useRef<Anchor | null>(null);
  const selected = useSelectedBlocks(rows);
  const kept = useMemo(() => keptBlocks(messages, editingId, selected), [messages, editingId, selected]);
  // A reader who scrolled already keeps the block they look at where it stands.
  const margin = useMargin(messages, view.height, () => {
    if (scroller.current) anchor.current = anchorOf(scroller.current);
  });
  const marginRef = useRef(margin);
  marginRef.current = margin;
  const range = blocksInView(heights, stuck ? { top: null, height: view.height } : view, margin);
  const rangeRef = useRef(range);
  rangeRef.current = range;
  const drawn = blocksDrawn(range, kept, heights.length);

  // The greeting is read from its top: in a low window it is taller than the view.
  const toBottom = () => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = empty ? 0 : el.scrollHeight;
    seenTop.current = el.scrollTop;
  };

  const follow = useRef(toBottom);
  follow.current = toBottom;
  // Learns the drawn blocks' heights; unlaid (hidden, or a test's document) reads 0, and the
  // estimate is the better guess.
  const learnHeights = () => {
    for (const block of rows.current?.querySelectorAll<HTMLElement>("[data-block]") ?? []) {
      if (block.offsetHeight > 0) known.current.set(block.dataset.block!, block.offsetHeight);
    }
  };
  const learn = useRef(learnHeights);
  learn.current = learnHeights;

  // The block the reader looks at as of the last scroll, drawing or growth.
  const resting = useRef<Anchor | null>(null);
  // A long reply drawn a slice a frame grows with no change of the transcript's own: a reader at
  // the bottom stays there, unless a scroll up has moved them before its event came; a reader
  // elsewhere keeps the block they look at where it stands as a reply above it grows.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(() => {
      learn.current();
      if (stuckRef.current) {
        if (seenTop.current - el.scrollTop <= STUCK_PX) follow.current();
      } else if (resting.current) {
        const held = resting.current;
        const block = el.querySelector<HTMLElement>(`[data-block="${held.key}"]`);
        if (block) el.scrollTop += block.getBoundingClientRect().top - (held.y - (el.scrollTop - held.scrollTop));
      }
      if (!stuckRef.current) resting.current = anchorOf(el);
    });
    for (const child of el.children) observer.observe(child);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // Reads only what the scroll already laid out, and sets state only when the flag flips, the
    // reader nears a block not drawn or the view's height changed (the opening fills the view).
    const measure = () => {
      seenTop.current = el.scrollTop;
      resting.current = anchorOf(el);
      const next = fromBottom(el) <= STUCK_PX;
      const scrolled = viewOf(el, rows.current);
      const seen = next ? { top: null, height: scrolled.height } : scrolled;
      if (scrolled.height !== viewHeight.current || !sameRange(blocksInView(heightsRef.current, seen, marginRef.current), rangeRef.current)) {
        anchor.current = anchorOf(el);
        setView(scrolled);
      }
      if (next === stuckRef.current) return;
      stuckRef.current = next;
      setView(scrolled);
      setStuck(next);
    };
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    return () => el.removeEventListener("scroll", measure);
  }, []);

  useLayoutEffect(() => {
    stuckRef.current = true;
    setStuck(true);
    toBottom();
  }, [conversationId]);

  // Learns the drawn blocks' heights, and keeps the block the reader looks at where it stood
  // while blocks above it are drawn or taken away.
  useLayoutEffect(() => {
    const el = scroller.current;
    learnHeights();
    // A change drawn between a scroll up and its event would otherwise take the reader back down.
    if (el && stuckRef.current && seenTop.current - el.scrollTop > STUCK_PX && fromBottom(el) > STUCK_PX) {
      stuckRef.current = false;
      setStuck(false);
      setView(viewOf(el, rows.current));
    }
    const held = anchor.current;
    anchor.current = null;
    if (el && held && !stuckRef.current) {
      const block = el.querySelector<HTMLElement>(`[data-block="${held.key}"]`);
      if (block) el.scrollTop += block.getBoundingClientRect().top - (held.y - (el.scrollTop - held.scrollTop));
    }
    if (el && !stuckRef.current) resting.current = anchorOf(el);
  });

  // A reader at the bottom stays there as rows arrive and blocks are drawn.
  useLayoutEffect(() => {
    if (stuckRef.current) toBottom();
  }, [shown, live, range.from, range.to]);

  const toLatest = () => {
    toBottom();
    stuckRef.current = true;
    setStuck(true);
  };
  return { scroller, rows, stuck, heights, drawn, toLatest };
}
