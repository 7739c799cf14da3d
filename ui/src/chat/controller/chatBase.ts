// What every part of the chat controller shares: the window's chat store, the active thread id
// (kept by the app store), the banner, the passing notice and the sentences they show.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Failure } from "../../api/result";
import { useAppStore } from "../../platform/appStore";
import type { ChatState, LiveReply } from "./types";

export const TOAST_MS = 1800;

export const TEXTS = {
  noTurnAbove: "There is no human turn above this reply to ask again.",
  noTurnToRetry: "There is no human turn to retry.",
  cannotEdit: "That message can no longer be edited.",
  noClipboard: "Could not copy — the clipboard is unavailable",
  noThreadForSettings: "Start a conversation before changing its settings.",
  stoppedSaved: "Stopped — what arrived is saved",
  stoppedEarly: "Stopped before the reply began",
};

export const initialChatState = (): ChatState => ({
  inFlight: {},
  streamed: [],
  sending: false,
  threads: null,
  providers: null,
  providerId: "",
  railCollapsed: false,
  railQuery: "",
  railHits: null,
  paletteQuery: "",
  paletteHits: null,
  whole: { threadId: null, messages: [] },
  preview: { threadId: null, messages: [] },
  readError: null,
  error: null,
  contextFiles: [],
  dragging: false,
  toast: null,
});

export type ChatBase = ReturnType<typeof createChatBase>;

export function createChatBase() {
  const store: StoreApi<ChatState> = createStore<ChatState>(() => initialChatState());
  const set = store.setState;
  const app = useAppStore;

  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  const notify = (text: string) => {
    clearTimeout(toastTimer);
    set({ toast: text });
    toastTimer = setTimeout(() => set({ toast: null }), TOAST_MS);
  };
  const setError = (error: string | null) => set({ error });
  // The in-flight replies `keep` refuses leave the map; the streaming and a reload both drop.
  const dropLive = (keep: (id: string, reply: LiveReply) => boolean) =>
    set((s) => {
      const entries = Object.entries(s.inFlight);
      const kept = entries.filter(([id, reply]) => keep(id, reply));
      return kept.length === entries.length ? {} : { inFlight: Object.fromEntries(kept) };
    });

  return {
    store,
    get: store.getState,
    set,
    app,
    activeId: () => app.getState().chatThreadId,
    notify,
    setError,
    fail: (failed: Failure) => setError(failed.error),
    dropLive,
    // Ends the notice's timer; the notice itself stays until the next one.
    dispose: () => clearTimeout(toastTimer),
  };
}
