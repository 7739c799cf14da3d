// The per-window app state: one store per page instance, so windows never share it in memory.
import { create } from "zustand";

type AppState = {
  surface: string;
  chatThreadId: string | null;
  chatDraft: string;
  setSurface: (surface: string) => void;
  setChatThread: (threadId: string | null) => void;
  setChatDraft: (draft: string | ((previous: string) => string)) => void;
};

export const useAppStore = create<AppState>((set) => ({
  surface: "chat",
  chatThreadId: null,
  chatDraft: "",
  setSurface: (surface) => set({ surface }),
  setChatThread: (chatThreadId) => set({ chatThreadId }),
  setChatDraft: (draft) => set((state) => ({ chatDraft: typeof draft === "function" ? draft(state.chatDraft) : draft })),
}));
