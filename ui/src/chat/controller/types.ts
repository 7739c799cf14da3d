// The window-level chat state: what survives the chat tab being unmounted while a surface tab
// is shown (the in-flight replies, threads, messages, attachments, banner and notice).
import type { ChatMessageView, ChatThreadSearchHit, ChatThreadView, ContextFileView, LlmProviderView } from "../../api/views";

export type ToolActivity = { tool: string; ok: boolean; summary: string };
// A live reply's tool row; `at` is the length of the reply's text when it arrived, which tells
// the round it closes, so the live reply can be drawn in the order its rounds are stored.
export type LiveActivity = ToolActivity & { callId: string; at: number };

// One reply in flight, keyed by request id. It counts as streaming while `error` is null.
export type LiveReply = {
  threadId: string;
  text: string;
  error: string | null;
  activities: LiveActivity[];
  running: string | null; // the tool running now: from its "chat://tool-started" to its "chat://tool"
  stopping: boolean; // Stop was pressed and the closing event has not come yet
};

// Rows of one thread, with the thread they are of; `threadId` is null for no thread at all.
export type ThreadRows = { threadId: string | null; messages: ChatMessageView[] };

// A reply that streamed in this window, by the stored rows that took its live rows' place.
export type StreamedReply = { requestId: string; messageIds: number[] };

export type ChatState = {
  inFlight: Record<string, LiveReply>;
  streamed: StreamedReply[];
  sending: boolean;
  threads: ChatThreadView[] | null;
  providers: LlmProviderView[] | null;
  providerId: string;
  railCollapsed: boolean;
  railQuery: string;
  railHits: ChatThreadSearchHit[] | null;
  paletteQuery: string;
  paletteHits: ChatThreadSearchHit[] | null;
  // The active thread as last read whole: the only rows a turn's history, a cut or a copy take.
  // Null while the thread just opened is read, and when that read failed (`readError`).
  whole: ThreadRows | null;
  // What the transcript draws while `whole` is null: the thread left until the newest rows of the
  // thread opened arrive, then those; nothing of the thread left once its read failed. Only drawn.
  preview: ThreadRows;
  readError: string | null;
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
