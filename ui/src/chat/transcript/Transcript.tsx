// The scrolling column of the chat tab: stored messages, then the thread's live replies. It
// follows the newest turn while the reader stays within 48 px of the bottom.
import { ArrowDown } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import type { ChatMessageView } from "../../api/views";
import { parseMessageMeta } from "../conversation";
import type { LiveReply, VellumoUIAction } from "../controller/types";
import { MessageRow } from "./MessageRow";
import { ThinkingIndicator } from "./ThinkingIndicator";
import { WelcomePanel } from "./WelcomePanel";

export const STUCK_PX = 48;
// A long thread opens with its newest rows only; older ones are drawn a page at a time as the
// reader nears the top, so opening or scrolling never builds thousands of rows in one frame.
export const ROW_PAGE = 24;
const LOAD_MORE_PX = 600;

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

// A stored row draws again only when its own message, the model label, its editing state or
// the busy flag change; the callbacks are read through one stable reference.
const StoredRow = memo(function StoredRow({ message: m, modelLabel, editing, busy, handlers }: { message: ChatMessageView; modelLabel: string; editing: boolean; busy: boolean; handlers: Handlers }) {
  return (
    <div className="lumo-entry">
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
    </div>
  );
});

export function Transcript(props: TranscriptProps) {
  const { messages, live, modelLabel, conversationId, busy, editingId } = props;
  const handlers = useRef(props);
  handlers.current = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [stuck, setStuck] = useState(true);
  const stuckRef = useRef(true);
  // Keyed by thread, so a switch never draws the last thread's page count for one frame.
  const [page, setPage] = useState({ id: conversationId, rows: ROW_PAGE });
  const shown = page.id === conversationId ? page.rows : ROW_PAGE;
  const anchor = useRef<number | null>(null);
  const hidden = useRef(0);
  const flags = liveFlags(live);
  const first = Math.max(0, messages.length - shown);
  hidden.current = first;

  const toBottom = () => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  };

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      const next = el.scrollHeight - el.scrollTop - el.clientHeight <= STUCK_PX;
      stuckRef.current = next;
      setStuck(next);
      if (el.scrollTop < LOAD_MORE_PX && hidden.current > 0 && anchor.current === null) {
        anchor.current = el.scrollHeight - el.scrollTop;
        setPage((p) => ({ id: p.id, rows: p.rows + ROW_PAGE }));
      }
    };
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    return () => el.removeEventListener("scroll", measure);
  }, []);

  useLayoutEffect(() => {
    stuckRef.current = true;
    setStuck(true);
    setPage({ id: conversationId, rows: ROW_PAGE });
    anchor.current = null;
    toBottom();
  }, [conversationId]);

  // Rows drawn above keep what the reader sees where it was.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || anchor.current === null) return;
    el.scrollTop = el.scrollHeight - anchor.current;
    anchor.current = null;
  }, [shown]);

  useLayoutEffect(() => {
    if (stuckRef.current) toBottom();
  }, [messages, live]);

  const empty = messages.length === 0 && live.length === 0;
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
              {messages.slice(first).map((m) => (
                <StoredRow key={m.message_id} message={m} modelLabel={modelLabel} editing={editingId === m.message_id} busy={busy} handlers={handlers} />
              ))}
              {live.map(([requestId, reply]) =>
                reply.error === null && reply.text.trim() === "" ? (
                  <ThinkingIndicator key={requestId} activities={reply.activities} />
                ) : (
                  <MessageRow
                    key={requestId}
                    role="assistant"
                    text={reply.text}
                    meta={null}
                    modelLabel={modelLabel}
                    activities={reply.activities}
                    streaming={reply.error === null}
                    failed={reply.error !== null}
                    onRetry={reply.error !== null ? () => props.onRetryLive(requestId) : undefined}
                    onOpenLink={props.onOpenLink}
                    onVellumoUIAction={props.onVellumoUIAction}
                  />
                ),
              )}
            </>
          )}
          <div ref={props.endRef} />
        </div>
      </div>
      {!stuck && (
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
