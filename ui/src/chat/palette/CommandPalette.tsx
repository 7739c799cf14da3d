// The command palette: conversations and actions, searched and chosen from the keyboard.

import { MessageSquare, Search, Zap } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { ChatThreadSearchHit } from "../../api/views";
import { wrapIndex } from "../conversation";
import type { ChatAction } from "./chatActions";
import { claimEscape } from "./escape";
import { FocusTrap } from "./FocusTrap";
import { paletteItems, type PaletteItem } from "./paletteItems";
import { OutsideText } from "../../lib/OutsideText";

export const PALETTE_FOOTER = "↑↓ choose · ↵ run · tab trapped · esc close";

export interface CommandPaletteProps {
  threads: ChatThreadSearchHit[];
  actions: ChatAction[];
  searching: boolean;
  onQueryChange: (query: string) => void;
  onPickThread: (threadId: string) => void;
  onClose: () => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const trap = FocusTrap<HTMLDivElement>(true, props.onClose);
  const list = useRef<HTMLDivElement | null>(null);
  const items = useMemo(
    () => paletteItems(props.threads, props.actions, query, props.onPickThread),
    [props.threads, props.actions, query, props.onPickThread],
  );

  // Keyed on the threads listed, not the array: a host that rebuilds the list on every render
  // (a streaming reply re-renders it often) must not throw the selection back to the top.
  const listed = props.threads.map((hit) => hit.thread.thread_id).join("\n");
  useEffect(() => setSelected(0), [query, listed]);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${selected}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [selected, items]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    props.onClose();
    item.run();
  };
  const move = (step: number) => items.length && setSelected((at) => wrapIndex(at, items.length, step));
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") move(1);
    else if (e.key === "ArrowUp") move(-1);
    else if (e.key === "Enter") run(items[selected]);
    else if (e.key === "Escape") {
      // The focus trap has usually closed the palette already.
      if (!e.defaultPrevented) props.onClose();
      claimEscape(e);
      return;
    } else return;
    e.preventDefault();
  };

  const trimmed = query.trim();
  return (
    <div className="fixed inset-0 z-50 flex justify-center bg-overlay pt-[12vh]" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div
        ref={trap}
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        tabIndex={-1}
        className="flex max-h-[70vh] w-[36rem] max-w-[calc(100vw-2rem)] flex-col self-start overflow-hidden rounded-xl border border-border-strong bg-elevated shadow-2xl"
      >
        <div className="flex items-center gap-2 border-b border-border px-3 py-2.5">
          <Search aria-hidden size={15} className="text-fg-muted" />
          <input
            data-autofocus
            aria-label="Search conversations and actions"
            placeholder="Search conversations and actions"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              props.onQueryChange(e.target.value);
            }}
            onKeyDown={key}
            className="min-w-0 flex-1 bg-transparent text-sm text-fg placeholder:text-fg-muted focus:outline-none"
          />
          <kbd className="rounded border border-border-strong px-1.5 text-[10px] text-fg-muted">esc</kbd>
        </div>
        <div ref={list} role="listbox" aria-label="Commands" className="min-h-0 flex-1 overflow-y-auto p-1.5">
          {items.length === 0 ? (
            <p className="px-3 py-4 text-sm text-fg-muted">{props.searching ? "Searching the transcript…" : `Nothing matches “${trimmed}”.`}</p>
          ) : (
            items.map((item, index) => (
              <div key={item.id}>
                {(index === 0 || items[index - 1]!.group !== item.group) && (
                  <p className="px-2.5 pb-1 pt-2 text-[10px] font-semibold uppercase tracking-wider text-fg-muted">{item.group}</p>
                )}
                <button
                  type="button"
                  role="option"
                  aria-selected={index === selected}
                  data-index={index}
                  onMouseMove={() => index !== selected && setSelected(index)}
                  onClick={() => run(item)}
                  className={`flex w-full items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-sm ${index === selected ? "bg-accent-soft text-fg" : "text-fg-subtle"}`}
                >
                  {item.group === "Conversations" ? (
                    <MessageSquare aria-hidden size={14} className="shrink-0 text-fg-muted" />
                  ) : (
                    <Zap aria-hidden size={14} className="shrink-0 text-accent" />
                  )}
                  <span className="truncate">
                    <OutsideText text={item.label} />
                  </span>
                  {item.hint && (
                    <span className="ml-auto truncate pl-3 text-xs text-fg-muted">
                      <OutsideText text={item.hint} />
                    </span>
                  )}
                </button>
              </div>
            ))
          )}
        </div>
        <footer className="border-t border-border px-3 py-1.5 text-[10px] text-fg-muted">{PALETTE_FOOTER}</footer>
      </div>
    </div>
  );
}
