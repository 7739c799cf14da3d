// The window-level chat state: what survives the chat tab being unmounted while a surface tab
// is shown (the in-flight replies, threads, messages, attachments, banner and notice).
import type { ChatMessageView, ChatThreadSearchHit, ChatThreadView, ContextFileView, LlmProviderView } from "../../api/views";

export type ToolActivity = { tool: string; ok: boolean; summary: string };

// One reply in flight, keyed by request id. It counts as streaming while `error` is null.
export type LiveReply = {
  threadId: string;
  text: string;
  error: string | null;
  activities: ToolActivity[];
};

export type ChatState = {
  inFlight: Record<string, LiveReply>;
  sending: boolean;
  threads: ChatThreadView[] | null;
  providers: LlmProviderView[] | null;
  providerId: string;
  railCollapsed: boolean;
  railQuery: string;
  railHits: ChatThreadSearchHit[] | null;
  paletteQuery: string;
  paletteHits: ChatThreadSearchHit[] | null;
  messages: ChatMessageView[];
  error: string | null;
  contextFiles: ContextFileView[];
  dragging: boolean;
  toast: string | null;
};

export type ThreadSettings = {
  title: string;
  styleId: string;
  systemPrompt: string;
  providerId: string | null;
  pinned: boolean;
};

export type VellumoUIAction = { name: "ask" | "insert" | "copy" | "open" | string; value: string };
