// React's view of the window's chat controller. Components read state through `useChat` with a
// selector, and call operations on the controller itself; a test hands in its own controller.
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import { useAppStore } from "../../platform/appStore";
import { chatController, type ChatController } from "./chatController";
import { activeThread, effectiveProviderId, isConfigured, isStreaming, liveOf, modelLabel, providerFor } from "./chatText";
import type { ChatState, LiveReply } from "./types";

export const ChatControllerContext = createContext<ChatController>(chatController);

export function useChatController(): ChatController {
  return useContext(ChatControllerContext);
}

export function useChat<T>(selector: (state: ChatState) => T): T {
  return useStore(useChatController().store, selector);
}

export type ChatDerived = {
  activeId: string | null;
  thread: ReturnType<typeof activeThread>;
  providerId: string;
  modelLabel: string;
  configured: boolean;
  streaming: boolean;
  live: [string, LiveReply][];
};

// The values every chat view derives from the same state, computed in one place.
export function deriveChat(state: ChatState, activeId: string | null): ChatDerived {
  const thread = activeThread(state.threads, activeId);
  const providerId = effectiveProviderId(thread, state.providers, state.providerId);
  return {
    activeId,
    thread,
    providerId,
    modelLabel: modelLabel(providerFor(state.providers, providerId)),
    configured: isConfigured(state.providers, providerId),
    streaming: isStreaming(state.inFlight, activeId),
    live: liveOf(state.inFlight, activeId),
  };
}

export function useChatDerived(): ChatDerived {
  const state = useStore(useChatController().store);
  const activeId = useAppStore((s) => s.chatThreadId);
  return deriveChat(state, activeId);
}
