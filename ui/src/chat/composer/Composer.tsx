// The input side of the chat tab: the error banner, the growing message box with send or
// stop, and the chips of the files attached to the next message.

import { FileText, Paperclip, Square, SendHorizontal, X } from "lucide-react";
import { useLayoutEffect, type KeyboardEvent, type RefObject } from "react";
import type { ContextFileView } from "../../api/views";
import { contextTotals } from "../conversation";
import { formatByteSize } from "../pieces";
import { shortcut } from "../../platform/shortcutKey";
import { OutsideText } from "../../lib/OutsideText";

export const BOX_MIN_PX = 58;
export const BOX_MAX_PX = 200;

export interface ComposerProps {
  error: string | null;
  draft: string;
  sending: boolean;
  streaming: boolean;
  contextFiles: ContextFileView[];
  dragging: boolean;
  textareaRef: RefObject<HTMLTextAreaElement | null>;
  modelLabel: string;
  onChange: (text: string) => void;
  onSend: () => void;
  onStop: () => void;
  onAddContext: () => void;
  onRemoveContext: (path: string) => void;
}

export function Composer(props: ComposerProps) {
  return (
    <div className="shrink-0 px-4 pb-4 pt-2">
      <div className="mx-auto w-full max-w-[46rem] space-y-2">
        {props.error && (
          <div role="alert" className="rounded-lg border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
            {props.error}
          </div>
        )}
        <ComposerBox
          draft={props.draft}
          disabled={props.sending}
          streaming={props.streaming}
          modelLabel={props.modelLabel}
          textareaRef={props.textareaRef}
          onChange={props.onChange}
          onSend={props.onSend}
          onStop={props.onStop}
          context={
            <ContextChips
              files={props.contextFiles}
              dragging={props.dragging}
              disabled={props.sending || props.streaming}
              onAdd={props.onAddContext}
              onRemove={props.onRemoveContext}
            />
          }
        />
      </div>
    </div>
  );
}

export interface ComposerBoxProps {
  draft: string;
  disabled: boolean;
  streaming: boolean;
  modelLabel: string;
  textareaRef: RefObject<HTMLTextAreaElement | null>;
  context?: React.ReactNode;
  onChange: (text: string) => void;
  onSend: () => void;
  onStop: () => void;
}

export function boxHeight(contentHeight: number): number {
  return Math.min(BOX_MAX_PX, Math.max(BOX_MIN_PX, contentHeight));
}

export function ComposerBox(props: ComposerBoxProps) {
  const canSend = !!props.draft.trim() && !props.disabled && !props.streaming;
  useLayoutEffect(() => {
    const box = props.textareaRef.current;
    if (!box) return;
    box.style.height = "auto";
    box.style.height = `${boxHeight(box.scrollHeight)}px`;
  }, [props.draft, props.textareaRef]);

  const key = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (canSend) props.onSend();
  };

  return (
    <div className="rounded-xl border border-border-strong bg-panel focus-within:border-ring">
      {props.context}
      <textarea
        ref={props.textareaRef}
        aria-label="Message"
        rows={2}
        disabled={props.disabled}
        value={props.draft}
        placeholder="Ask anything — Enter sends, Shift+Enter is a new line"
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={key}
        style={{ minHeight: BOX_MIN_PX, maxHeight: BOX_MAX_PX }}
        className="block w-full resize-none overflow-y-auto bg-transparent px-3 py-2 text-sm text-fg placeholder:text-fg-muted focus:outline-none disabled:opacity-60"
      />
      <div className="flex items-center gap-2 px-3 pb-2">
        <span title="The model that will answer in this conversation" className="min-w-0 flex-1 truncate font-mono text-[11px] text-fg-muted">
          {props.modelLabel || "no model selected"}
        </span>
        {props.streaming ? (
          <button
            type="button"
            aria-label="Stop the reply"
            title={`Stop the reply — Esc or ${shortcut(".")} What already arrived is saved`}
            onClick={props.onStop}
            className="flex items-center gap-1 rounded-md border border-danger/50 px-2.5 py-1 text-xs font-medium text-danger hover:bg-danger/10"
          >
            <Square aria-hidden size={11} />
            Stop
          </button>
        ) : (
          <button
            type="button"
            aria-label="Send"
            title="Send (Enter)"
            disabled={!canSend}
            onClick={props.onSend}
            className="flex items-center gap-1 rounded-md bg-accent px-2.5 py-1 text-xs font-medium text-on-accent disabled:opacity-40"
          >
            <SendHorizontal aria-hidden size={12} />
            Send
          </button>
        )}
      </div>
    </div>
  );
}

export interface ContextChipsProps {
  files: ContextFileView[];
  dragging: boolean;
  disabled: boolean;
  onAdd: () => void;
  onRemove: (path: string) => void;
}

export function ContextChips({ files, dragging, disabled, onAdd, onRemove }: ContextChipsProps) {
  const totals = contextTotals(files);
  return (
    <div className="flex flex-wrap items-center gap-1.5 px-2.5 pt-2">
      {files.map((file) => (
        <span key={file.path} title={file.path} className="flex items-center gap-1 rounded-md border border-border-strong bg-base py-0.5 pl-1.5 pr-0.5 text-xs text-fg-subtle">
          <FileText aria-hidden size={12} className="text-fg-muted" />
          <span className="max-w-[12rem] truncate">
            <OutsideText text={file.name} />
          </span>
          <span className="text-fg-muted">{formatByteSize(file.bytes)}</span>
          <button
            type="button"
            aria-label={`Remove ${file.name} from the context`}
            disabled={disabled}
            onClick={() => onRemove(file.path)}
            className="rounded p-0.5 text-fg-muted hover:bg-hover hover:text-fg disabled:opacity-40"
          >
            <X size={11} />
          </button>
        </span>
      ))}
      <button
        type="button"
        title="Attach a text file — up to 256 KiB per file, 512 KiB in total"
        disabled={disabled}
        onClick={onAdd}
        className={`flex items-center gap-1 rounded-md border border-dashed px-2 py-0.5 text-xs disabled:opacity-40 ${
          dragging ? "border-accent bg-accent-soft text-accent" : "border-border-strong text-fg-muted hover:text-fg"
        }`}
      >
        <Paperclip aria-hidden size={11} />
        {dragging ? "Drop to attach" : "Add context"}
      </button>
      {files.length > 0 && (
        <span title="A rough estimate — Vellumo shows elapsed time, not a made-up token count" className="text-[11px] text-fg-muted">
          {formatByteSize(totals.bytes)} · ~{totals.tokens} tokens (rough)
        </span>
      )}
    </div>
  );
}
