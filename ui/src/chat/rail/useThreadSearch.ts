// The rail's and the palette's search: nothing for a blank query, else the hits of the query
// once typing has paused for 120 ms; an answer for a query since changed is dropped.

import { useEffect, useRef, useState } from "react";
import { commandClient } from "../../api/commandClient";
import type { ChatThreadSearchHit } from "../../api/views";

export const SEARCH_QUIET_MS = 120;

export function useThreadSearch(query: string, onError: (text: string) => void): ChatThreadSearchHit[] | null {
  const [hits, setHits] = useState<ChatThreadSearchHit[] | null>(null);
  const report = useRef(onError);
  report.current = onError;
  const blank = !query.trim();
  useEffect(() => {
    setHits(null);
    if (blank) return;
    let current = true;
    const timer = setTimeout(() => {
      commandClient.chat_threads_search(query).then(
        (answer) => current && setHits(answer),
        (e: unknown) => current && report.current(errorText(e)),
      );
    }, SEARCH_QUIET_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, blank]);
  return blank ? null : hits;
}

export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
