// The conversation rail: threads grouped by date, the search, and the footer naming the chat
// model; collapsible to a strip in wide windows and shown as a drawer in narrow ones.

import { PanelLeftClose, PanelLeftOpen, Plus, Search, X } from "lucide-react";
import type { ReactNode } from "react";
import type { ChatThreadSearchHit, ChatThreadView, LlmProviderView } from "../../api/views";
import { groupThreadsByDate } from "../conversation";
import { claimEscape } from "../palette/escape";
import { RailWindow, type RailEntry } from "./RailWindow";
import { ThreadRow, type InFlight } from "./ThreadRow";
import { shortcut } from "../../platform/shortcutKey";
import { OutsideText } from "../../lib/OutsideText";

export interface ConversationRailProps {
  narrow: boolean;
  drawerOpen: boolean;
  onCloseDrawer: () => void;
  threads: ChatThreadView[] | null;
  hits: ChatThreadSearchHit[] | null;
  query: string;
  onQueryChange: (query: string) => void;
  activeId: string | null;
  inFlight: InFlight;
  providers: LlmProviderView[] | null;
  providerId: string;
  confirmDelete: string | null;
  collapsed: boolean;
  overlay?: boolean;
  onToggleCollapsed: () => void;
  onSelect: (threadId: string) => void;
  onNew: () => void;
  onDelete: (threadId: string) => void;
  onPin: (threadId: string, pinned: boolean) => void;
  onRename: (threadId: string, title: string) => void;
  onOpenPalette: () => void;
}

// In a wide window the rail stands in place; in a narrow one only while its drawer is open.
export function RailDrawer(props: ConversationRailProps) {
  if (!props.narrow) return <ConversationRail {...props} overlay={false} />;
  if (!props.drawerOpen) return null;
  return (
    <div className="fixed inset-0 z-30 flex">
      <div data-testid="rail-backdrop" className="absolute inset-0 bg-overlay" onClick={props.onCloseDrawer} />
      <div className="relative h-full">
        <ConversationRail {...props} collapsed={false} overlay />
      </div>
    </div>
  );
}

function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" aria-label={label} title={label} onClick={onClick} className="rounded-md p-1.5 text-fg-muted hover:bg-hover hover:text-fg">
      {children}
    </button>
  );
}

export function ConversationRail(props: ConversationRailProps) {
  if (props.collapsed && !props.narrow) {
    return (
      <nav aria-label="Conversation rail" className="flex h-full w-12 shrink-0 flex-col items-center gap-1 border-r border-border bg-panel py-2">
        <IconButton label={`Show conversations (${shortcut("B")})`} onClick={props.onToggleCollapsed}>
          <PanelLeftOpen size={16} />
        </IconButton>
        <IconButton label={`New conversation (${shortcut("N")})`} onClick={props.onNew}>
          <Plus size={16} />
        </IconButton>
        <IconButton label={`Search everything (${shortcut("K")})`} onClick={props.onOpenPalette}>
          <Search size={16} />
        </IconButton>
        <span className="my-1 h-px w-5 bg-border-strong" />
        <IconButton label="Expand conversations to search and pin" onClick={props.onToggleCollapsed}>
          <PanelLeftClose size={16} className="rotate-180" />
        </IconButton>
      </nav>
    );
  }
  const provider = props.providers?.find((p) => p.provider_id === props.providerId);
  const toggle = props.narrow ? props.onCloseDrawer : props.onToggleCollapsed;
  // The overlay form is the narrow window's drawer; a wide rail stands in place whatever it is told.
  const overlay = props.narrow && !!props.overlay;
  return (
    <nav
      aria-label="Conversations"
      className={`flex h-full shrink-0 flex-col border-r border-border bg-panel ${overlay ? "w-[17.5rem] shadow-2xl" : "w-[16.5rem]"}`}
    >
      <div className="flex items-center gap-0.5 px-3 pb-1 pt-2.5">
        <span className="flex-1 text-[11px] font-semibold uppercase tracking-wider text-fg-muted">Conversations</span>
        <IconButton label={`Search everything (${shortcut("K")})`} onClick={props.onOpenPalette}>
          <Search size={14} />
        </IconButton>
        <IconButton label={`New conversation (${shortcut("N")})`} onClick={props.onNew}>
          <Plus size={14} />
        </IconButton>
        <IconButton label={`Collapse conversations (${shortcut("B")})`} onClick={toggle}>
          <PanelLeftClose size={14} />
        </IconButton>
      </div>
      <div className="relative px-3 pb-2">
        <Search aria-hidden size={13} className="absolute left-5 top-2 text-fg-muted" />
        <input
          type="search"
          value={props.query}
          placeholder="Search conversations"
          aria-label="Search conversations by title or content"
          onChange={(e) => props.onQueryChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            claimEscape(e);
            props.onQueryChange("");
          }}
          className="w-full rounded-md border border-border-strong bg-base py-1 pl-7 pr-7 text-sm text-fg placeholder:text-fg-muted focus:border-ring focus:outline-none"
        />
        {props.query.trim() && (
          <button
            type="button"
            aria-label="Clear the conversation search"
            title="Clear the conversation search"
            onClick={() => props.onQueryChange("")}
            className="absolute right-4 top-1 rounded p-1 text-fg-muted hover:text-fg"
          >
            <X size={12} />
          </button>
        )}
      </div>
      <RailList {...props} />
      <footer className="border-t border-border px-3 py-2">
        <p title="The model Lumo thinks with" className="font-mono text-[11px] text-fg-subtle [overflow-wrap:anywhere]">
          <OutsideText text={provider ? `${provider.provider_id} — ${provider.model}` : "no model yet — the logo menu sets one"} />
        </p>
        <p className="mt-1 text-[10px] leading-snug text-fg-muted">
          Your transcript stays on this machine. The model, the palette and the surfaces live in the logo menu.
        </p>
      </footer>
    </nav>
  );
}

function Note({ children }: { children: ReactNode }) {
  return <p className="px-2 py-3 text-xs text-fg-muted">{children}</p>;
}

export const ROW_PX = 48;
export const HEADING_PX = 28;

function RailList(props: ConversationRailProps) {
  const modelOf = (thread: ChatThreadView) => props.providers?.find((p) => p.provider_id === thread.provider_id)?.model ?? "";
  const row = (thread: ChatThreadView, hit?: ChatThreadSearchHit): RailEntry => ({
    key: thread.thread_id,
    height: ROW_PX,
    render: () => (
      <ThreadRow
        thread={thread}
        snippet={hit?.snippet || undefined}
        matchCount={hit?.match_count}
        model={modelOf(thread)}
        active={thread.thread_id === props.activeId}
        inFlight={props.inFlight}
        confirmDelete={props.confirmDelete === thread.thread_id}
        onSelect={props.onSelect}
        onDelete={props.onDelete}
        onPin={props.onPin}
        onRename={props.onRename}
      />
    ),
  });
  const list = "min-h-0 flex-1 overflow-y-auto px-2 pb-2";
  if (props.threads === null) return <div className={list}><Note>Reading the transcript…</Note></div>;
  const query = props.query.trim();
  let entries: RailEntry[];
  if (query) {
    if (props.hits === null) return <div className={list}><Note>Searching the transcript…</Note></div>;
    if (!props.hits.length) return <div className={list}><Note>Nothing matches “{query}” — not a title, not a word in any conversation.</Note></div>;
    entries = props.hits.map((hit) => row(hit.thread, hit));
  } else {
    if (!props.threads.length) return <div className={list}><Note>No conversation yet. Ask something to start one.</Note></div>;
    entries = groupThreadsByDate(props.threads).flatMap((group) => [
      {
        key: `group-${group.key}`,
        height: HEADING_PX,
        render: () => (
          <h3 className="px-2 pb-0.5 pt-2.5 text-[10px] font-semibold uppercase tracking-wider text-fg-muted/80">{group.label}</h3>
        ),
      },
      ...group.threads.map((t) => row(t)),
    ]);
  }
  return <RailWindow entries={entries} className={list} />;
}
