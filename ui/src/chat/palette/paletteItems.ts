// The palette's list: the first eight thread hits, then the actions ranked for the query.

import type { ChatThreadSearchHit } from "../../api/views";
import { rankActions } from "../conversation";
import type { ChatAction } from "./chatActions";

export const PALETTE_THREADS = 8;

export interface PaletteItem {
  id: string;
  group: "Conversations" | "Actions";
  label: string;
  hint?: string;
  keywords?: string;
  run: () => void;
}

export function paletteItems(
  threads: readonly ChatThreadSearchHit[],
  actions: readonly ChatAction[],
  query: string,
  onPickThread: (threadId: string) => void,
): PaletteItem[] {
  const threadItems = threads.slice(0, PALETTE_THREADS).map(
    (hit): PaletteItem => ({
      id: `thread-${hit.thread.thread_id}`,
      group: "Conversations",
      label: hit.thread.title || "Untitled",
      hint: hit.snippet || (hit.thread.pinned ? "pinned" : undefined),
      keywords: hit.snippet,
      run: () => onPickThread(hit.thread.thread_id),
    }),
  );
  const actionItems = rankActions(actions, query).map(
    (a): PaletteItem => ({ id: `action-${a.id}`, group: "Actions", label: a.label, hint: a.hint, keywords: a.keywords, run: a.run }),
  );
  return [...threadItems, ...actionItems];
}
