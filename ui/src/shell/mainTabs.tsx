// The main window's tabs: Chat first, then one per installed surface (surfaces/surfaceTabs).
import { MessageCircle } from "lucide-react";
import type { SurfaceView } from "../api/views";
import { ChatTab } from "../chat/ChatTab";
import { surfaceTabs, type SurfaceTab } from "../surfaces/surfaceTabs";

export type MainTab = SurfaceTab;

export const chatTab: MainTab = {
  id: "chat",
  label: "Chat",
  icon: MessageCircle,
  hint: "Talk to a model — one conversation at a time",
  component: ChatTab,
};

export function mainTabs(surfaces: SurfaceView[]): MainTab[] {
  return [chatTab, ...surfaceTabs(surfaces)];
}

export function findTab(tabs: MainTab[], id: string): MainTab {
  return tabs.find((t) => t.id === id) ?? tabs.find((t) => t.id === "chat") ?? tabs[0] ?? chatTab;
}

// The distinct ids of `next` that `previous` lacks; nothing counts as arrived on the first list.
export function arrivedIds(previous: string[] | null, next: string[]): string[] {
  if (previous === null) return [];
  return [...new Set(next.filter((id) => !previous.includes(id)))];
}

export function tabButtonClass(active: boolean, arriving: boolean): string {
  return [
    "relative flex h-7 items-center gap-1.5 rounded-md px-2.5 text-[12.5px] transition-colors",
    active ? "text-fg" : "text-fg-muted hover:bg-hover hover:text-fg",
    arriving ? "surface-arriving" : "",
  ]
    .filter(Boolean)
    .join(" ");
}
