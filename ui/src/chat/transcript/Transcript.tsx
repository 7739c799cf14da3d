// The scrolling column of the chat tab: stored messages, then the thread's live replies. It
// follows the newest turn while the reader stays within 48 px of the bottom.
import { ArrowDown } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import type { ChatMessageView } from "../../api/views";
import { parseMessageMeta } from "../conversation";
import type { LiveReply, VellumoUIAction } from "../controller/types";
import { LiveReplyRows } from "./LiveReplyRows";
import { MessageRow } from "./MessageRow";
import { WelcomePanel } from "./WelcomePanel";

export const STUCK_PX = 48;
// Stored rows are grouped in blocks that the browser skips whole while they are out of view, so
// a long thread costs a scroll frame only the blocks on screen. A thread opens with its newest
// blocks drawn and the older ones filled in one per frame, so every message ends up in the page
// (find, selection) without one long frame at the start.
export const ROWS_PER_BLOCK = 20;
// About a window's height of rows: drawn in the frame that opens the thread.
const FIRST_ROWS = 12;

export type TranscriptProps = {
  messages: ChatMessageView[];
  live: [string, LiveReply][];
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

type Handlers = { current: TranscriptProps };

// A reload hands over new objects for the same rows; equal fields mean nothing to draw again.
const sameMessage = (a: ChatMessageView, b: ChatMessageView) =>
  a === b ||
  (a.message_id === b.message_id && a.seq === b.seq && a.role === b.role && a.content === b.content && a.meta_json === b.meta_json && a.created_at === b.created_at);

type RowProps = { message: ChatMessageView; modelLabel: string; editing: boolean; busy: boolean; handlers: Handlers };

// A stored row draws again only when its own message, the model label, its editing state or
// the busy flag change; the callbacks are read through one stable reference.
const StoredRow = memo(
  function StoredRow({ message: m, modelLabel, editing, busy, handlers }: RowProps) {
    return (
      <MessageRow
        role={m.role}
        text={m.content}
        meta={m.role === "assistant" || m.role === "tool" ? parseMessageMeta(m.meta_json) : null}
        modelLabel={m.role === "assistant" ? modelLabel : ""}
        editing={editing}
        onRetry={m.role === "assistant" && !busy ? () => handlers.current.onRetry(m) : undefined}
        onEdit={m.role === "user" && !busy ? () => handlers.current.onBeginEdit(m) : undefined}
        onCancelEdit={() => handlers.current.onCancelEdit()}
        onSubmitEdit={m.role === "user" && !busy ? (text) => handlers.current.onSubmitEdit(m, text) : undefined}
        onOpenLink={(url) => handlers.current.onOpenLink(url)}
        onVellumoUIAction={(action) => handlers.current.onVellumoUIAction(action)}
      />
    );
  },
  (a, b) => sameMessage(a.message, b.message) && a.modelLabel === b.modelLabel && a.editing === b.editing && a.busy === b.busy && a.handlers === b.handlers,
);

// A rough height, so a block not yet drawn (or skipped) holds about the room it will take and the
// scroll bar does not jump when it fills in.
function blockEstimate(messages: ChatMessageView[]): number {
  let px = 0;
  for (const m of messages) {
    const lines = m.content.split("\n").reduce((n, line) => n + Math.max(1, Math.ceil(line.length / 90)), 0);
    px += (m.role === "tool" ? 32 : m.role === "user" ? 40 : 48) + Math.min(lines, 60) * 21 + 20;
  }
  return Math.max(0, px - 20);
}

type BlockProps = { messages: ChatMessageView[]; filled: boolean; modelLabel: string; editingId: number | null; busy: boolean; handlers: Handlers };

// Marks a block while it is out of view, so its rows' avatars take no breath (breathing.ts): a
// long thread then animates only what is on screen.
function useOffscreenMark(filled: boolean) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!filled || !el || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver(([entry]) => el.toggleAttribute("data-offscreen", !entry?.isIntersecting));
    observer.observe(el);
    return () => observer.disconnect();
  }, [filled]);
  return ref;
}

const RowBlock = memo(
  function RowBlock({ messages, filled, modelLabel, editingId, busy, handlers }: BlockProps) {
    const estimate = useMemo(() => blockEstimate(messages), [messages]);
    const ref = useOffscreenMark(filled);
    if (!filled) return <div aria-hidden style={{ height: estimate }} />;
    return (
      <div ref={ref} className="lumo-block flex flex-col gap-5" style={{ containIntrinsicSize: `auto ${estimate}px` }}>
        {messages.map((m) => (
          <StoredRow key={m.message_id} message={m} modelLabel={modelLabel} editing={editingId === m.message_id} busy={busy} handlers={handlers} />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.filled === b.filled &&
    a.modelLabel === b.modelLabel &&
    a.editingId === b.editingId &&
    a.busy === b.busy &&
    a.handlers === b.handlers &&
    sameBlock(a.messages, b.messages),
);

const sameBlock = (a: ChatMessageView[], b: ChatMessageView[]) =>
  a === b || (a.length === b.length && a.every((m, i) => sameMessage(m, b[i]!)));

// The blocks of a message list. A reload hands over a new list; its blocks that hold the same
// rows keep the earlier arrays, so drawing the transcript again compares each block at once
// instead of walking every message.
function blocksOf(messages: ChatMessageView[], earlier: ChatMessageView[][]): ChatMessageView[][] {
  const blocks: ChatMessageView[][] = [];
  for (let i = 0; i < messages.length; i += ROWS_PER_BLOCK) {
    const block = messages.slice(i, i + ROWS_PER_BLOCK);
    const before = earlier[blocks.length];
    blocks.push(before && sameBlock(before, block) ? before : block);
  }
  return blocks;
}

const nextFrame = (run: () => void) => {
  if (typeof requestAnimationFrame === "function") {
    const handle = requestAnimationFrame(run);
    return () => cancelAnimationFrame(handle);
  }
  const handle = setTimeout(run, 16);
  return () => clearTimeout(handle);
};

export function Transcript(props: TranscriptProps) {
  const { messages, live, modelLabel, conversationId, busy, editingId } = props;
  const handlers = useRef(props);
  handlers.current = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [stuck, setStuck] = useState(true);
  const stuckRef = useRef(true);
  const flags = liveFlags(live);
  const blocksRef = useRef<ChatMessageView[][]>([]);
  const blocks = useMemo(() => (blocksRef.current = blocksOf(messages, blocksRef.current)), [messages]);
  const editingBlock = useMemo(() => {
    const at = editingId === null ? -1 : messages.findIndex((m) => m.message_id === editingId);
    return at < 0 ? -1 : Math.floor(at / ROWS_PER_BLOCK);
  }, [messages, editingId]);
  // Keyed by thread and its first message, so another thread's list (or one that arrives after
  // the switch) starts again from its newest blocks; appended rows keep what is filled.
  const fillKey = `${conversationId ?? ""}:${messages[0]?.message_id ?? ""}`;
  const firstFilled = Math.floor(Math.max(0, messages.length - FIRST_ROWS) / ROWS_PER_BLOCK);
  const [fill, setFill] = useState({ key: fillKey, from: firstFilled });
  const filledFrom = fill.key === fillKey ? fill.from : firstFilled;

  const empty = messages.length === 0 && live.length === 0;
  // The greeting is read from its top: in a low window it is taller than the view.
  const toBottom = () => {
    const el = scroller.current;
    if (el) el.scrollTop = empty ? 0 : el.scrollHeight;
  };

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // Reads only what the scroll already laid out, and sets state only when the flag flips.
    const measure = () => {
      const next = el.scrollHeight - el.scrollTop - el.clientHeight <= STUCK_PX;
      if (next === stuckRef.current) return;
      stuckRef.current = next;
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

  useEffect(() => {
    if (filledFrom === 0) return;
    return nextFrame(() => setFill({ key: fillKey, from: filledFrom - 1 }));
  }, [fillKey, filledFrom]);

  // A block filled above may differ from its estimate; a reader at the bottom stays there.
  useLayoutEffect(() => {
    if (stuckRef.current) toBottom();
  }, [messages, live, filledFrom]);

  const jump = flags.waiting ? "Jump to Lumo" : flags.streaming ? "Jump to the reply" : "Jump to latest";
  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={scroller}
        tabIndex={0}
        aria-label="Conversation transcript"
        aria-busy={busy}
        data-testid="transcript"
        className="h-full overflow-y-auto px-4 py-5 outline-none"
      >
        <span role="status" aria-live="polite" className="sr-only">
          {statusLine(flags)}
        </span>
        <div className="mx-auto flex max-w-[46rem] flex-col gap-5">
          {empty ? (
            <WelcomePanel configured={props.configured} setup={props.setup} />
          ) : (
            <>
              {blocks.map((block, i) => (
                <RowBlock
                  key={block[0]?.message_id ?? i}
                  messages={block}
                  filled={i >= filledFrom}
                  modelLabel={modelLabel}
                  editingId={i === editingBlock ? editingId : null}
                  busy={busy}
                  handlers={handlers}
                />
              ))}
              {live.map(([requestId, reply]) => (
                <LiveReplyRows
                  key={requestId}
                  reply={reply}
                  modelLabel={modelLabel}
                  onRetry={() => props.onRetryLive(requestId)}
                  onOpenLink={props.onOpenLink}
                  onVellumoUIAction={props.onVellumoUIAction}
                />
              ))}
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
