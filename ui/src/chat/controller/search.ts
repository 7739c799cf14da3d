// Thread search for the rail and for the command palette: each has its own query and hits, so a
// search in one never shows in the other. A non-blank query is sent after 120 ms of quiet; a
// blank one clears the hits at once; an answer for a query already replaced is dropped.
import { commandClient } from "../../api/commandClient";
import type { ChatBase } from "./chatBase";
import type { ChatState } from "./types";

export const SEARCH_DELAY_MS = 120;

type Hits = ChatState["railHits"];

function debouncedSearch(base: ChatBase, deliver: (hits: Hits) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let token = 0;
  const run = (query: string) => {
    clearTimeout(timer);
    const mine = ++token;
    deliver(null);
    if (!query.trim()) return;
    timer = setTimeout(() => {
      void commandClient.chat_threads_search(query).then((hits) => {
        if (mine !== token) return;
        if (hits.ok) deliver(hits.value);
        else base.fail(hits);
      });
    }, SEARCH_DELAY_MS);
  };
  const cancel = () => {
    clearTimeout(timer);
    token++;
  };
  return { run, cancel };
}

export function createThreadSearch(base: ChatBase) {
  const rail = debouncedSearch(base, (railHits) => base.set({ railHits }));
  const palette = debouncedSearch(base, (paletteHits) => base.set({ paletteHits }));
  return {
    setRailQuery(query: string): void {
      base.set({ railQuery: query });
      rail.run(query);
    },
    setPaletteQuery(query: string): void {
      base.set({ paletteQuery: query });
      palette.run(query);
    },
    // Drops the searches still waiting or under way.
    cancel(): void {
      rail.cancel();
      palette.cancel();
    },
  };
}
