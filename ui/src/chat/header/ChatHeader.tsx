// The bar above the transcript: the title with its rename, the message count, pin, the style
// and model chips, the command palette, copy and export.

import { Command, Copy, Download, PanelLeftOpen, Pin, SlidersHorizontal } from "lucide-react";
import type { ReactNode } from "react";
import type { ChatThreadView } from "../../api/views";
import { claimEscape } from "../palette/escape";
import "./header.css";
import { shortcut } from "../../platform/shortcutKey";
import { OutsideText } from "../../lib/OutsideText";

export interface ChatHeaderProps {
  narrow: boolean;
  thread: ChatThreadView | null;
  messageCount: number | null; // null while the thread is not read whole
  styleName: string;
  modelLabel: string;
  titleEditing: boolean;
  titleDraft: string;
  canCopy: boolean;
  canExport: boolean;
  onOpenRail: () => void;
  onTitleDraft: (text: string) => void;
  onBeginTitle: () => void;
  onSaveTitle: () => void;
  onCancelTitle: () => void;
  onTogglePin: () => void;
  onOpenSettings: () => void;
  onOpenCommand: () => void;
  onCopyTranscript: () => void;
  onExport: () => void;
}

function HeaderButton(props: { label: string; title: string; disabled?: boolean; className?: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
      className={`rounded-md p-1.5 text-fg-muted hover:bg-hover hover:text-fg disabled:opacity-40 disabled:hover:bg-transparent ${props.className ?? ""}`}
    >
      {props.children}
    </button>
  );
}

export function ChatHeader(props: ChatHeaderProps) {
  const { thread } = props;
  return (
    <header className="flex h-11 shrink-0 items-center gap-1.5 border-b border-border px-3">
      {props.narrow && (
        <HeaderButton label="Show conversations" title={`Show conversations (${shortcut("B")})`} onClick={props.onOpenRail}>
          <PanelLeftOpen size={16} />
        </HeaderButton>
      )}
      <div className="flex min-w-0 flex-1 items-baseline gap-2">
        {props.titleEditing ? (
          <input
            autoFocus
            aria-label="Conversation title"
            value={props.titleDraft}
            onChange={(e) => props.onTitleDraft(e.target.value)}
            onBlur={props.onSaveTitle}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                props.onSaveTitle();
              } else if (e.key === "Escape") {
                claimEscape(e);
                props.onCancelTitle();
              }
            }}
            className="min-w-0 max-w-md flex-1 rounded border border-ring bg-base px-1.5 py-0.5 text-sm font-medium text-fg outline-none"
          />
        ) : (
          <button
            type="button"
            title="Click to rename this conversation"
            disabled={!thread}
            onClick={props.onBeginTitle}
            className="min-w-0 truncate rounded px-1 text-sm font-medium text-fg hover:bg-hover disabled:hover:bg-transparent"
          >
            <OutsideText text={thread ? thread.title || "Untitled" : "New conversation"} />
          </button>
        )}
        {thread && props.messageCount !== null && (
          <span title="Stored turns in this conversation" className="shrink-0 text-xs text-fg-muted">
            {props.messageCount} {props.messageCount === 1 ? "message" : "messages"}
          </span>
        )}
      </div>
      <HeaderButton
        label={thread?.pinned ? "Unpin conversation" : "Pin conversation"}
        title={thread?.pinned ? "Unpin this conversation" : "Pin this conversation"}
        disabled={!thread}
        className={thread?.pinned ? "text-accent" : ""}
        onClick={props.onTogglePin}
      >
        <Pin size={15} />
      </HeaderButton>
      <button
        type="button"
        disabled={!thread}
        title={thread ? "Thread settings — style, model and custom instructions" : "Start a conversation, then configure its style and model"}
        onClick={props.onOpenSettings}
        className="flex shrink-0 items-center gap-1 rounded-full border border-border-strong px-2 py-0.5 text-xs text-fg-subtle hover:bg-hover disabled:opacity-40"
      >
        <SlidersHorizontal aria-hidden size={12} />
        {props.styleName}
      </button>
      {props.modelLabel && (
        <span title="The model answering in this conversation" className="chat-model-chip max-w-[18rem] truncate rounded-full bg-hover px-2 py-0.5 font-mono text-[11px] text-fg-muted">
          <OutsideText text={props.modelLabel} />
        </span>
      )}
      <HeaderButton label="Command palette" title={`Search everything — conversations, prompts and actions (${shortcut("K")})`} onClick={props.onOpenCommand}>
        <Command size={15} />
      </HeaderButton>
      <HeaderButton label="Copy transcript" title="Copy the transcript as Markdown" disabled={!props.canCopy} className="chat-secondary-action" onClick={props.onCopyTranscript}>
        <Copy size={15} />
      </HeaderButton>
      <HeaderButton
        label="Export conversation"
        title="Export this conversation as Markdown to a file you choose"
        disabled={!props.canExport}
        className="chat-secondary-action"
        onClick={props.onExport}
      >
        <Download size={15} />
      </HeaderButton>
    </header>
  );
}
