// One thread in the rail: select on click, rename on double click, pin and two-click delete.
// Its action buttons exist only while the row is pointed at or focused, which keeps a rail of
// thousands of rows light.

import { LoaderCircle, Pencil, Pin, PinOff, Trash2 } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import type { ChatThreadView } from "../../api/views";
import { styleName } from "../systemPrompt";
import { renamedTitle } from "../header/titles";
import { claimEscape } from "../palette/escape";
import { relativeTime } from "./relativeTime";
import { OutsideText } from "../../lib/OutsideText";

export interface LiveMark {
  threadId: string;
  error: string | null;
}

// The controller's in-flight map, by request id.
export type InFlight = Readonly<Record<string, LiveMark>>;

export function liveMarks(inFlight: InFlight, threadId: string): { streaming: boolean; failed: boolean } {
  const mine = Object.values(inFlight).filter((r) => r.threadId === threadId);
  return { streaming: mine.some((r) => r.error === null), failed: mine.some((r) => r.error !== null) };
}

export interface ThreadRowProps {
  thread: ChatThreadView;
  snippet?: string;
  matchCount?: number;
  model: string;
  active: boolean;
  inFlight: InFlight;
  confirmDelete: boolean;
  onSelect: (threadId: string) => void;
  onDelete: (threadId: string) => void;
  onPin: (threadId: string, pinned: boolean) => void;
  onRename: (threadId: string, title: string) => void;
}

export function ThreadRow(props: ThreadRowProps) {
  const { thread, snippet, matchCount } = props;
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState(thread.title);
  const [hot, setHot] = useState(false);
  // An Escape unmounts the field, and a blur during that unmount must not save the draft.
  const editing = useRef(false);
  const { streaming, failed } = liveMarks(props.inFlight, thread.thread_id);
  const title = thread.title || "Untitled";

  const begin = () => {
    setDraft(thread.title);
    editing.current = true;
    setRenaming(true);
  };
  const save = () => {
    if (!editing.current) return;
    editing.current = false;
    const next = renamedTitle(draft, thread.title);
    setRenaming(false);
    if (next) props.onRename(thread.thread_id, next);
    else setDraft(thread.title);
  };
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      claimEscape(e);
      editing.current = false;
      setDraft(thread.title);
      setRenaming(false);
    }
  };

  if (renaming) {
    return (
      <form className="rounded-lg bg-hover px-2 py-1" onSubmit={(e) => (e.preventDefault(), save())}>
        <input
          autoFocus
          aria-label="Conversation title"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={key}
          onBlur={save}
          className="w-full rounded border border-ring bg-base px-1.5 text-sm leading-6 text-fg outline-none"
        />
        <p className="mt-0.5 text-[10px] leading-3 text-fg-muted">Enter or blur saves · Esc cancels</p>
      </form>
    );
  }

  const count = typeof matchCount === "number" && matchCount > 0 ? matchCount : 0;
  return (
    <div
      data-thread-row={thread.thread_id}
      className={`group relative h-[46px] overflow-hidden rounded-lg ${props.active ? "bg-active" : "hover:bg-hover"}`}
      onPointerEnter={() => setHot(true)}
      onPointerLeave={() => setHot(false)}
      onFocus={() => setHot(true)}
      onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setHot(false)}
    >
      <button
        type="button"
        aria-current={props.active ? "true" : undefined}
        title={snippet ? `${title}\n${snippet}` : title}
        onClick={() => props.onSelect(thread.thread_id)}
        onDoubleClick={begin}
        className="block w-full px-2 py-1.5 text-left"
      >
        <span className="flex items-center gap-1.5 text-sm">
          {thread.pinned && <Pin aria-hidden size={11} className="shrink-0 text-accent" />}
          {streaming && <LoaderCircle aria-hidden size={11} className="shrink-0 animate-spin text-accent" />}
          {failed && <span title="the last reply stopped early" className="h-1.5 w-1.5 shrink-0 rounded-full bg-danger" />}
          <span className={`min-w-0 flex-1 truncate ${props.active ? "text-fg" : "text-fg-subtle"}`}>
            <OutsideText text={title} />
          </span>
          {count > 0 && (
            <span title={`${count} matching ${count === 1 ? "message" : "messages"}`} className="rounded-full bg-accent-soft px-1.5 text-[10px] text-accent">
              {count}
            </span>
          )}
        </span>
        {snippet ? (
          <span className="mt-0.5 block truncate text-xs text-fg-muted">
            <OutsideText text={snippet} />
          </span>
        ) : (
          <span className="mt-0.5 flex items-center gap-1.5 text-[10px] text-fg-muted">
            <span className="rounded-full border border-border-strong px-1.5">{styleName(thread.style_id)}</span>
            {props.model && (
              <span className="max-w-[7rem] truncate font-mono">
                <OutsideText text={props.model} />
              </span>
            )}
            <span className="ml-auto">{relativeTime(thread.updated_at)}</span>
          </span>
        )}
      </button>
      {(hot || props.confirmDelete) && (
        <span className="absolute right-1 top-1 flex gap-0.5 rounded-md bg-elevated p-0.5 shadow">
          <RowButton label={thread.pinned ? "Unpin conversation" : "Pin conversation"} onClick={() => props.onPin(thread.thread_id, !thread.pinned)}>
            {thread.pinned ? <PinOff size={12} /> : <Pin size={12} />}
          </RowButton>
          <RowButton label="Rename conversation" onClick={begin}>
            <Pencil size={12} />
          </RowButton>
          <RowButton
            label={props.confirmDelete ? "Click again to delete" : "Delete conversation"}
            danger={props.confirmDelete}
            onClick={() => props.onDelete(thread.thread_id)}
          >
            <Trash2 size={12} />
            {props.confirmDelete && <span className="text-[10px]">Click again to delete</span>}
          </RowButton>
        </span>
      )}
    </div>
  );
}

function RowButton({ label, danger = false, onClick, children }: { label: string; danger?: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={`flex items-center gap-1 rounded px-1 py-0.5 ${danger ? "bg-danger text-on-accent" : "text-fg-muted hover:bg-hover hover:text-fg"}`}
    >
      {children}
    </button>
  );
}
