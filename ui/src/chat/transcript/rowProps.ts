// What the transcript and a reply's rows share: the transcript's props, which rows reach through
// one stable reference, and how a stored row is compared and drawn.
import type { ReactNode, RefObject } from "react";
import type { ChatMessageView } from "../../api/views";
import { parseMessageMeta } from "../conversation";
import type { LiveReply, StreamedReply, VellumoUIAction } from "../controller/types";
import type { MessageRowProps } from "./MessageRow";

export type TranscriptProps = {
  messages: ChatMessageView[];
  live: [string, LiveReply][];
  // The replies that streamed in this view: their stored rows are drawn where their live rows were.
  streamed?: readonly StreamedReply[];
  modelLabel: string;
  endRef?: RefObject<HTMLDivElement | null>;
  conversationId: string | null;
  busy: boolean;
  editingId: number | null;
  configured: boolean;
  setup?: ReactNode;
  onRetry: (message: ChatMessageView) => void;
  onRetryLive: (requestId: string) => void;
  onBeginEdit: (message: ChatMessageView) => void;
  onCancelEdit: () => void;
  onSubmitEdit: (message: ChatMessageView, text: string) => void;
  onOpenLink: (url: string) => void;
  onVellumoUIAction: (action: VellumoUIAction) => void;
};

export type Handlers = { current: TranscriptProps };

// A reload hands over new objects for the same rows; equal fields mean nothing to draw again.
export const sameMessage = (a: ChatMessageView, b: ChatMessageView) =>
  a === b ||
  (a.message_id === b.message_id && a.seq === b.seq && a.role === b.role && a.content === b.content && a.meta_json === b.meta_json && a.created_at === b.created_at);

export const sameMessages = (a: readonly ChatMessageView[], b: readonly ChatMessageView[]) =>
  a === b || (a.length === b.length && a.every((m, i) => sameMessage(m, b[i]!)));

export type Links = Pick<MessageRowProps, "onOpenLink" | "onVellumoUIAction">;

// A stored row's props; the callbacks reach the transcript's current ones through `handlers`.
export function storedRowProps(m: ChatMessageView, modelLabel: string, busy: boolean, handlers: Handlers, links: Links): MessageRowProps {
  return {
    role: m.role,
    messageId: m.message_id,
    text: m.content,
    meta: m.role === "assistant" || m.role === "tool" ? parseMessageMeta(m.meta_json) : null,
    modelLabel: m.role === "assistant" ? modelLabel : "",
    onRetry: m.role === "assistant" && !busy ? () => handlers.current.onRetry(m) : undefined,
    ...links,
  };
}
