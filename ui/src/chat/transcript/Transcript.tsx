// The scrolling column of the chat tab: stored messages, then the thread's live replies; a reply
// that streamed here keeps its rows once stored. It follows the newest turn while the reader
// stays within 48 px of the bottom.
import { ArrowDown } from "lucide-react";
import { Fragment, memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import type { ChatMessageView } from "../../api/views";
import type { LiveReply, StreamedReply, VellumoUIAction } from "../controller/types";
import { MessageRow } from "./MessageRow";
import { ReplyRows, sameMessage, storedRowProps, type Handlers } from "./ReplyRows";
import { WelcomePanel } from "./WelcomePanel";
import { blocksDrawn, blocksInView, estimateBlock, sumHeights, type BlockRange, type BlockView } from "./transcriptWindow";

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

export type TranscriptProps = {
  messages: ChatMessageView[];
  live: [string, LiveReply][];
  // The replies that streamed in this view: their stored rows are drawn where their live rows were.
  streamed?: readonly StreamedReply[];
  modelLabel: string;
  endRef?: RefObject<HTMLDivElement | null>;
  conversationId: string | null;
  busy: boolean;
  editingId: number | null;
  configured: boolean;
  setup?: ReactNode;
  onRetry: (message: ChatMessageView) => void;
  onRetryLive: (requestId: string) => void;
  onBeginEdit: (message: ChatMessageView) => void;
  onCancelEdit: () => void;
  onSubmitEdit: (message: ChatMessageView, text: string) => void;
  onOpenLink: (url: string) => void;
  onVellumoUIAction: (action: VellumoUIAction) => void;
};

export function liveFlags(live: [string, LiveReply][]) {
  const running = live.filter(([, r]) => r.error === null);
  return {
    streaming: running.length > 0,
    waiting: running.some(([, r]) => r.text.trim() === ""),
    failed: live.some(([, r]) => r.error !== null),
  };
}

function statusLine({ streaming, waiting, failed }: ReturnType<typeof liveFlags>): string {
  if (waiting) return "Lumo is thinking.";
  if (streaming) return "Lumo is replying.";
  if (failed) return "The reply stopped early; what arrived is above.";
  return "";
}

type RowProps = { message: ChatMessageView; modelLabel: string; editing: boolean; busy: boolean; handlers: Handlers };

// A stored row draws again only when its own message, the model label, its editing state or
// the busy flag change; the callbacks are read through one stable reference.
const StoredRow = memo(
  function StoredRow({ message: m, modelLabel, editing, busy, handlers }: RowProps) {
    const links = {
      onOpenLink: (url: string) => handlers.current.onOpenLink(url),
      onVellumoUIAction: (action: VellumoUIAction) => handlers.current.onVellumoUIAction(action),
    };
    return (
      <MessageRow
        {...storedRowProps(m, modelLabel, busy, handlers, links)}
        editing={editing}
        onEdit={m.role === "user" && !busy ? () => handlers.current.onBeginEdit(m) : undefined}
        onCancelEdit={() => handlers.current.onCancelEdit()}
        onSubmitEdit={m.role === "user" && !busy ? (text) => handlers.current.onSubmitEdit(m, text) : undefined}
      />
    );
  },
  (a, b) => sameMessage(a.message, b.message) && a.modelLabel === b.modelLabel && a.editing === b.editing && a.busy === b.busy && a.handlers === b.handlers,
);

type BlockProps = { messages: ChatMessageView[]; newest: boolean; modelLabel: string; editingId: number | null; busy: boolean; handlers: Handlers };

// Marks a block while it is out of view, so its rows' avatars take no breath (breathing.ts).
function useOffscreenMark() {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver(([entry]) => el.toggleAttribute("data-offscreen", !entry?.isIntersecting));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return ref;
}

const RowBlock = memo(
  function RowBlock({ messages, newest, modelLabel, editingId, busy, handlers }: BlockProps) {
    const ref = useOffscreenMark();
    return (
      <div
        ref={ref}
        data-block={blockKey(messages)}
        data-newest={newest || undefined}
        className="lumo-block flex flex-col gap-5 pt-5"
      >
        {messages.map((m) => (
          <StoredRow key={m.message_id} message={m} modelLabel={modelLabel} editing={editingId === m.message_id} busy={busy} handlers={handlers} />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.newest === b.newest &&
    a.modelLabel === b.modelLabel &&
    a.editingId === b.editingId &&
    a.busy === b.busy &&
    a.handlers === b.handlers &&
    sameBlock(a.messages, b.messages),
);

const sameBlock = (a: ChatMessageView[], b: ChatMessageView[]) =>
  a === b || (a.length === b.length && a.every((m, i) => sameMessage(m, b[i]!)));

// A block is known by its first row and its length: the newest block grows as turns are stored.
const blockKey = (block: readonly ChatMessageView[]) => `${block[0]?.message_id}:${block.length}`;
const blockAt = (messages: ChatMessageView[], i: number) => messages.slice(i * ROWS_PER_BLOCK, (i + 1) * ROWS_PER_BLOCK);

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

type TailItem = { message: ChatMessageView; requestId: string | null; rows: ChatMessageView[] };

// The rows from the first reply that streamed here on are drawn after the blocks, each such
// reply's rows as one item in its live rows' place; the rows before it go in blocks.
function splitTail(messages: ChatMessageView[], streamed: readonly StreamedReply[]): { messages: ChatMessageView[]; tail: TailItem[] } {
  const replyOf = new Map<number, string>();
  for (const reply of streamed) for (const id of reply.messageIds) replyOf.set(id, reply.requestId);
  const from = replyOf.size ? messages.findIndex((m) => replyOf.has(m.message_id)) : -1;
  if (from < 0) return { messages, tail: [] };
  const tail: TailItem[] = [];
  for (const m of messages.slice(from)) {
    const requestId = replyOf.get(m.message_id) ?? null;
    const last = tail.at(-1);
    if (requestId !== null && last?.requestId === requestId) last.rows.push(m);
    else tail.push({ message: m, requestId, rows: [m] });
  }
  return { messages: messages.slice(0, from), tail };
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

export function Transcript(props: TranscriptProps) {
  const { live, modelLabel, conversationId, busy, editingId } = props;
  // Another thread's rows are drawn in the background, a few milliseconds at a time, so the
  // opening of a long thread is no one long task; the same thread's rows are drawn at once.
  const deferred = useDeferredValue(props.messages);
  const shown = props.messages.length === 0 || deferred[0]?.message_id === props.messages[0]?.message_id ? props.messages : deferred;
  const { messages, tail } = useMemo(() => splitTail(shown, props.streamed ?? []), [shown, props.streamed]);
  const handlers = useRef(props);
  handlers.current = props;
  const scroller = useRef<HTMLDivElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  const [stuck, setStuck] = useState(true);
  const stuckRef = useRef(true);
  // The scroll position as of the last scroll event or move to the bottom: a scroll whose event
  // has not come yet stands elsewhere.
  const seenTop = useRef(0);
  const flags = liveFlags(live);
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

  const empty = shown.length === 0 && live.length === 0;
  // The greeting is read from its top: in a low window it is taller than the view.
  const toBottom = () => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = empty ? 0 : el.scrollHeight;
    seenTop.current = el.scrollTop;
  };

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // Reads only what the scroll already laid out, and sets state only when the flag flips, the
    // reader nears a block not drawn or the view's height changed (the opening fills the view).
    const measure = () => {
      seenTop.current = el.scrollTop;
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
    for (const block of rows.current?.querySelectorAll<HTMLElement>("[data-block]") ?? []) {
      // Unlaid (hidden, or a test's document) reads 0: the estimate is the better guess.
      if (block.offsetHeight > 0) known.current.set(block.dataset.block!, block.offsetHeight);
    }
    // A change drawn between a scroll up and its event would otherwise take the reader back down.
    if (el && stuckRef.current && seenTop.current - el.scrollTop > STUCK_PX && fromBottom(el) > STUCK_PX) {
      stuckRef.current = false;
      setStuck(false);
      setView(viewOf(el, rows.current));
    }
    const held = anchor.current;
    anchor.current = null;
    if (!el || !held || stuckRef.current) return;
    const block = el.querySelector<HTMLElement>(`[data-block="${held.key}"]`);
    if (block) el.scrollTop += block.getBoundingClientRect().top - (held.y - (el.scrollTop - held.scrollTop));
  });

  // A reader at the bottom stays there as rows arrive and blocks are drawn.
  useLayoutEffect(() => {
    if (stuckRef.current) toBottom();
  }, [shown, live, range.from, range.to]);

  const jump = flags.waiting ? "Jump to Lumo" : flags.streaming ? "Jump to the reply" : "Jump to latest";
  return (
    <div className="relative min-h-0 flex-1">
      {/* Positioned, so the rows' offsetTop counts from the scrolled content's top. */}
      <div
        ref={scroller}
        tabIndex={0}
        aria-label="Conversation transcript"
        aria-busy={busy}
        data-testid="transcript"
        className="relative h-full overflow-y-auto px-4 py-5 [overflow-anchor:none]"
      >
        <span role="status" aria-live="polite" className="sr-only">
          {statusLine(flags)}
        </span>
        <div className="mx-auto flex max-w-[46rem] flex-col gap-5">
          {empty ? (
            <WelcomePanel configured={props.configured} setup={props.setup} />
          ) : (
            <>
              {messages.length > 0 && (
                // Each block holds the gap above it; the first block's is taken back here.
                <div ref={rows} className="-mt-5">
                  {drawn.map((i, n) => {
                    const block = blockAt(messages, i);
                    const above = sumHeights(heights, n === 0 ? 0 : drawn[n - 1]! + 1, i);
                    return (
                      <Fragment key={block[0]!.message_id}>
                        {above > 0 && <div aria-hidden style={{ height: above }} />}
                        <RowBlock
                          messages={block}
                          newest={i === heights.length - 1}
                          modelLabel={modelLabel}
                          editingId={block.some((m) => m.message_id === editingId) ? editingId : null}
                          busy={busy}
                          handlers={handlers}
                        />
                      </Fragment>
                    );
                  })}
                  <div aria-hidden style={{ height: sumHeights(heights, (drawn.at(-1) ?? -1) + 1, heights.length) }} />
                </div>
              )}
              {[
                ...tail.map(({ message: m, requestId, rows }) =>
                  requestId === null ? (
                    <StoredRow key={m.message_id} message={m} modelLabel={modelLabel} editing={editingId === m.message_id} busy={busy} handlers={handlers} />
                  ) : (
                    <ReplyRows key={requestId} requestId={requestId} stored={rows} modelLabel={modelLabel} busy={busy} handlers={handlers} />
                  ),
                ),
                ...live.map(([requestId, reply]) => (
                  <ReplyRows key={requestId} requestId={requestId} reply={reply} modelLabel={modelLabel} busy={busy} handlers={handlers} />
                )),
              ]}
            </>
          )}
          <div ref={props.endRef} />
        </div>
      </div>
      {!stuck && !empty && (
        <button
          type="button"
          title="Scroll to the newest turn"
          onClick={() => {
            toBottom();
            stuckRef.current = true;
            setStuck(true);
          }}
          className="absolute bottom-3 left-1/2 inline-flex -translate-x-1/2 items-center gap-1 rounded-full border border-border-strong bg-elevated px-3 py-1 text-[12px] shadow"
        >
          <ArrowDown size={13} aria-hidden />
          {jump}
        </button>
      )}
    </div>
  );
}
