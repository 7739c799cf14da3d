// The scrolling column of the chat tab: stored messages, then the thread's live replies; a reply
// that streamed here keeps its rows once stored. It follows the newest turn while the reader
// stays near the bottom (useFollow.ts).
import { ArrowDown } from "lucide-react";
import { Fragment, memo, useDeferredValue, useEffect, useMemo, useRef } from "react";
import type { ChatMessageView } from "../../api/views";
import type { LiveReply, StreamedReply, VellumoUIAction } from "../controller/types";
import { MessageRow } from "./MessageRow";
import { ReplyRows } from "./ReplyRows";
import { sameMessage, sameMessages, storedRowProps, type Handlers, type TranscriptProps } from "./rowProps";
import { blockAt, useFollow } from "./useFollow";
import { WelcomePanel } from "./WelcomePanel";
import { sumHeights } from "./transcriptWindow";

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
    sameMessages(a.messages, b.messages),
);


// A block is known by its first row and its length: the newest block grows as turns are stored.
const blockKey = (block: readonly ChatMessageView[]) => `${block[0]?.message_id}:${block.length}`;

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

export function Transcript(props: TranscriptProps) {
  const { live, modelLabel, conversationId, busy, editingId } = props;
  // Another thread's rows are drawn in the background, a few milliseconds at a time, so the
  // opening of a long thread is no one long task; the same thread's rows are drawn at once.
  const deferred = useDeferredValue(props.messages);
  const shown = props.messages.length === 0 || deferred[0]?.message_id === props.messages[0]?.message_id ? props.messages : deferred;
  const { messages, tail } = useMemo(() => splitTail(shown, props.streamed ?? []), [shown, props.streamed]);
  const handlers = useRef(props);
  handlers.current = props;
  const flags = liveFlags(live);
  const empty = shown.length === 0 && live.length === 0;
  const { scroller, rows, stuck, heights, drawn, toLatest } = useFollow({ messages, shown, live, conversationId, editingId, empty });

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
          onClick={toLatest}
          className="absolute bottom-3 left-1/2 inline-flex -translate-x-1/2 items-center gap-1 rounded-full border border-border-strong bg-elevated px-3 py-1 text-[12px] shadow"
        >
          <ArrowDown size={13} aria-hidden />
          {jump}
        </button>
      )}
    </div>
  );
}