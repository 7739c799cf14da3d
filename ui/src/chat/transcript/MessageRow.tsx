// One turn of the transcript: a user bubble (copy, in-place edit that resends), an assistant
// turn under Lumo's name (model, time taken, tools used, retry, copy), or a collapsed tool row.
import { Pencil, RotateCcw } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { CopyButton } from "../CopyButton";
import { MessageText } from "../MessageText";
import { formatElapsed, type MessageMeta } from "../conversation";
import type { ToolActivity } from "../controller/types";
import type { UIActionHandler } from "../vellumo-ui/render";
import { PersonaAvatar } from "./PersonaAvatar";
import { inertBidi } from "../../lib/OutsideText";

export type MessageRowProps = {
  role: string;
  text: string;
  meta: MessageMeta | null;
  modelLabel: string;
  editing?: boolean;
  activities?: ToolActivity[];
  messageId?: number;
  streaming?: boolean;
  failed?: boolean;
  onRetry?: () => void;
  onEdit?: () => void;
  onCancelEdit?: () => void;
  onSubmitEdit?: (text: string) => void;
  onOpenLink?: (url: string) => void;
  onVellumoUIAction?: UIActionHandler;
};

const dot = (ok: boolean) => `inline-block h-1.5 w-1.5 shrink-0 rounded-full ${ok ? "bg-accent-lime" : "bg-danger"}`;
const smallButton = "inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] text-fg-muted hover:bg-hover hover:text-fg";

// Stored tool rows a person opened: a long thread draws only the rows near the view, so a row
// scrolled away and back is a new element and would otherwise close again.
const openedToolRows = new Set<number>();

function ToolRow({ text, meta, messageId }: { text: string; meta: MessageMeta | null; messageId?: number }) {
  const ok = meta?.ok !== false;
  return (
    <details
      data-role="tool"
      className="rounded-md border border-border bg-panel text-[12px]"
      open={messageId !== undefined && openedToolRows.has(messageId)}
      onToggle={(e) => {
        if (messageId === undefined) return;
        if (e.currentTarget.open) openedToolRows.add(messageId);
        else openedToolRows.delete(messageId);
      }}
    >
      <summary className="flex cursor-pointer items-center gap-2 px-2.5 py-1.5">
        <span className={dot(ok)} title={ok ? "The tool ran" : "The tool refused"} />
        <span className="font-mono">{meta?.tool ?? "tool"}</span>
        <span className="min-w-0 flex-1 truncate text-fg-muted">{inertBidi(meta?.summary ?? (ok ? "ran" : "refused"))}</span>
        {meta?.call_id && <span className="font-mono text-[10.5px] text-fg-muted opacity-70">{meta.call_id}</span>}
      </summary>
      <pre className="max-h-[16rem] overflow-auto whitespace-pre-wrap break-words border-t border-border px-2.5 py-2 font-mono text-[11.5px] select-text">{inertBidi(text)}</pre>
    </details>
  );
}

function EditBox({ text, onCancel, onSubmit }: { text: string; onCancel: () => void; onSubmit: (text: string) => void }) {
  const [draft, setDraft] = useState(text);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    setDraft(text);
    box.current?.focus();
  }, [text]);
  const submit = () => {
    const trimmed = draft.trim();
    if (trimmed) onSubmit(trimmed);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      // handled here, so the window's Escape does not also stop a reply
      e.preventDefault();
      onCancel();
    } else if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    }
  };
  const rows = Math.min(10, Math.max(2, draft.split("\n").length));
  return (
    <div className="ml-auto w-full max-w-[88%]">
      <textarea
        ref={box}
        aria-label="Edit your message"
        rows={rows}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKey}
        className="w-full resize-y rounded-lg border border-accent bg-surface px-3 py-2 text-[13px] outline-none"
      />
      <div className="mt-1 flex items-center gap-2 text-[11px] text-fg-muted">
        <span className="flex-1">Enter resends · Shift+Enter is a new line · Esc cancels</span>
        <button type="button" className={smallButton} onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          disabled={!draft.trim()}
          onClick={submit}
          className="rounded bg-accent px-2 py-0.5 text-[11px] text-on-accent disabled:opacity-40"
        >
          Save &amp; resend
        </button>
      </div>
      <p className="mt-1 text-[11px] text-fg-muted">Everything after this message will be removed and the answer regenerated.</p>
    </div>
  );
}

function UserRow(props: MessageRowProps) {
  const { text, editing, onEdit, onCancelEdit, onSubmitEdit, onOpenLink } = props;
  if (editing && onSubmitEdit) return <EditBox text={text} onCancel={() => onCancelEdit?.()} onSubmit={onSubmitEdit} />;
  return (
    <div data-role="user" className="lumo-row relative flex flex-col items-end">
      <div className="max-w-[88%] rounded-2xl rounded-br-md bg-elevated px-3.5 py-2">
        <MessageText text={text} onOpenLink={onOpenLink} />
      </div>
      {/* In the gap below the bubble, so the hidden actions add no height to the turn. */}
      <div className="lumo-row-actions absolute right-0 top-full flex gap-1">
        <CopyButton text={text} label="Copy" title="Copy your message" />
        {onEdit && (
          <button type="button" className={smallButton} title="Edit this message and regenerate the answer" onClick={onEdit}>
            <Pencil size={12} aria-hidden />
            Edit
          </button>
        )}
      </div>
    </div>
  );
}

function AssistantRow(props: MessageRowProps) {
  const { text, meta, modelLabel, activities = [], streaming = false, failed = false, onRetry, onOpenLink, onVellumoUIAction } = props;
  const model = meta?.model?.trim() || modelLabel.trim() || "Model";
  return (
    <div data-role="assistant" className="lumo-row">
      <div className="flex items-center gap-2">
        <PersonaAvatar />
        <span className="text-[11px] font-semibold uppercase tracking-[0.12em]">Lumo</span>
        <span className="max-w-[16rem] truncate font-mono text-[11px] text-fg-muted opacity-80">{model}</span>
        {typeof meta?.elapsed_ms === "number" && (
          <span className="text-[11px] text-fg-muted" title="How long this reply took to stream">
            {formatElapsed(meta.elapsed_ms)}
          </span>
        )}
        <span className="flex-1" />
        <span className="lumo-row-actions flex gap-1">
          {onRetry && !streaming && (
            <button type="button" className={smallButton} title="Retry — this removes the reply (and anything after it) and asks again" onClick={onRetry}>
              <RotateCcw size={12} aria-hidden />
              Retry
            </button>
          )}
          <CopyButton text={text} label="Copy" title="Copy reply" />
        </span>
      </div>
      {activities.length > 0 && (
        <ul aria-label="Tools this reply used" className="ml-9 mt-1.5 flex flex-col gap-0.5 text-[11.5px]">
          {activities.map((a, i) => (
            <li key={i} className="flex items-center gap-2">
              <span className={dot(a.ok)} />
              <span className="font-mono">{a.tool}</span>
              <span className="min-w-0 flex-1 truncate text-fg-muted">{inertBidi(a.summary)}</span>
              <span className="text-fg-muted">{a.ok ? "ran" : "refused"}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="lumo-turn ml-9 mt-1 select-text">
        <MessageText text={text} streaming={streaming} onOpenLink={onOpenLink} onVellumoUIAction={onVellumoUIAction} />
        {/* Kept once the reply is done, only hidden: taking it out makes the text the turn's last
            child, and WebKit then styles the whole text again (a long code block's thousands of spans). */}
        <span className={streaming ? "lumo-caret" : "hidden"} aria-hidden />
        {failed && (
          <div className="mt-1 flex items-center gap-2 text-[12px] text-danger">
            the reply stopped early — what arrived is above
            {onRetry && (
              <button type="button" className="rounded border border-danger px-1.5 text-[11px]" onClick={onRetry}>
                Retry
              </button>
            )}
          </div>
        )}
        {meta?.stopped === true && <div className="mt-1 text-[12px] text-fg-muted">Stopped — what arrived above is saved.</div>}
      </div>
    </div>
  );
}

export function MessageRow(props: MessageRowProps) {
  if (props.role === "tool") return <ToolRow text={props.text} meta={props.meta} messageId={props.messageId} />;
  if (props.role === "user") return <UserRow {...props} />;
  return <AssistantRow {...props} />;
}
