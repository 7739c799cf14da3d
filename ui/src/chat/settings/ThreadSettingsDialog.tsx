// One thread's settings: its title, conversation style and custom instructions. While a save
// is under way nothing closes the dialog.

import { useState, type FormEvent } from "react";
import type { ChatThreadView } from "../../api/views";
import { FocusTrap } from "../palette/FocusTrap";
import { CONVERSATION_STYLES, styleFor, threadSettingsNote } from "../systemPrompt";
import { cutChars, SETTINGS_TITLE_CHARS } from "../header/titles";
import type { Result } from "../../api/result";

export const BLANK_TITLE_ERROR = "A conversation needs a title — the rail would show a blank row.";
export const INSTRUCTIONS_CHARS = 8000;

export interface ThreadSettings {
  title: string;
  styleId: string;
  systemPrompt: string;
  providerId: string | null;
  pinned: boolean;
}

export interface ThreadSettingsDialogProps {
  thread: ChatThreadView;
  onSave: (settings: ThreadSettings) => Promise<Result<void>>;
  onClose: () => void;
}

export function ThreadSettingsDialog({ thread, onSave, onClose }: ThreadSettingsDialogProps) {
  const [title, setTitle] = useState(thread.title);
  const [styleId, setStyleId] = useState(styleFor(thread.style_id).id);
  const [instructions, setInstructions] = useState(thread.system_prompt);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => !saving && onClose();
  const trap = FocusTrap<HTMLFormElement>(true, close);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    const trimmed = title.trim();
    if (!trimmed) {
      setError(BLANK_TITLE_ERROR);
      return;
    }
    setError(null);
    setSaving(true);
    const saved = await onSave({ title: trimmed, styleId, systemPrompt: instructions, providerId: thread.provider_id, pinned: thread.pinned });
    if (!saved.ok) setError(saved.error);
    setSaving(false);
  };

  const field = "w-full rounded-md border border-border-strong bg-base px-2.5 py-1.5 text-sm text-fg focus:border-ring focus:outline-none";
  return (
    <div className="fixed inset-0 z-50 flex items-start justify-center bg-overlay pt-[10vh]" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={trap}
        role="dialog"
        aria-modal="true"
        aria-label="Thread settings"
        tabIndex={-1}
        onSubmit={save}
        className="max-h-[80vh] w-[34rem] max-w-[calc(100vw-2rem)] space-y-4 overflow-y-auto rounded-xl border border-border-strong bg-elevated p-5 shadow-2xl"
      >
        <div>
          <h2 className="font-semibold text-fg">Thread settings</h2>
          <p className="mt-1 text-sm text-fg-muted">How this conversation is spoken. It never changes what a conversation can do.</p>
        </div>
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">Title</span>
          <input data-autofocus className={field} value={title} onChange={(e) => setTitle(cutChars(e.target.value, SETTINGS_TITLE_CHARS))} />
        </label>
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">Style</span>
          <select className={field} value={styleId} onChange={(e) => setStyleId(e.target.value)}>
            {CONVERSATION_STYLES.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name} — {s.description}
              </option>
            ))}
          </select>
        </label>
        <details className="text-xs text-fg-muted">
          <summary className="cursor-pointer">What this style sends as its preamble</summary>
          <p className="mt-1.5 rounded-md bg-hover p-2 leading-relaxed">{styleFor(styleId).preamble}</p>
        </details>
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">Custom instructions</span>
          <textarea
            rows={5}
            maxLength={INSTRUCTIONS_CHARS}
            className={`${field} resize-y`}
            value={instructions}
            placeholder="Optional. When set, this replaces the style preamble for this thread."
            onChange={(e) => setInstructions(e.target.value)}
          />
          <span className="block text-[11px] leading-snug text-fg-muted">{threadSettingsNote}</span>
        </label>
        {error && (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" disabled={saving} onClick={onClose} className="rounded-md px-3 py-1.5 text-sm text-fg-subtle hover:bg-hover disabled:opacity-50">
            Cancel
          </button>
          <button type="submit" disabled={saving} className="rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-on-accent disabled:opacity-50">
            {saving ? "Saving…" : "Save settings"}
          </button>
        </div>
      </form>
    </div>
  );
}
