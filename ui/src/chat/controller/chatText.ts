// The controller's small pure rules: thread titles from a first message, request ids, the rows
// drawn, and the in-flight map's questions (which replies belong to a thread, whether it streams).
import type { ChatMessageView, ChatThreadView, LlmProviderView } from "../../api/views";
import type { ChatState, LiveReply } from "./types";

// The command line cuts its titles at 60 characters: each program keeps its own length on
// purpose, so neither is a copy of the other to bring in line.
export const TITLE_LIMIT = 48;

// Counts characters (code points), so a cut never splits a surrogate pair.
export function threadTitleFrom(text: string): string {
  const title = text.replace(/\s+/g, " ").trim();
  const characters = [...title];
  if (characters.length <= TITLE_LIMIT) return title;
  return `${characters.slice(0, TITLE_LIMIT - 1).join("")}…`;
}

export function newRequestId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      // not a secure context: fall through
    }
  }
  return `req-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

// The rows the transcript draws: the whole thread once read, its preview before.
export const drawnRows = (s: ChatState): ChatMessageView[] => s.whole?.messages ?? s.preview.messages;

export function liveOf(inFlight: Record<string, LiveReply>, threadId: string | null): [string, LiveReply][] {
  if (threadId === null) return [];
  return Object.entries(inFlight).filter(([, reply]) => reply.threadId === threadId);
}

export function isStreaming(inFlight: Record<string, LiveReply>, threadId: string | null): boolean {
  return liveOf(inFlight, threadId).some(([, reply]) => reply.error === null);
}

export function activeThread(threads: ChatThreadView[] | null, id: string | null): ChatThreadView | null {
  return (id !== null && threads?.find((t) => t.thread_id === id)) || null;
}

export function effectiveProviderId(thread: ChatThreadView | null, providers: LlmProviderView[] | null, chatProviderId: string): string {
  const own = thread?.provider_id;
  if (own && providers?.some((p) => p.provider_id === own)) return own;
  return chatProviderId;
}

export function providerFor(providers: LlmProviderView[] | null, id: string): LlmProviderView | null {
  return providers?.find((p) => p.provider_id === id) ?? null;
}

export function modelLabel(provider: LlmProviderView | null): string {
  return provider ? `${provider.provider_id} — ${provider.model}` : "";
}

// Ready to chat: the chosen provider (or the first) needs no credential or has one.
export function isConfigured(providers: LlmProviderView[] | null, id: string): boolean {
  const provider = providerFor(providers, id) ?? providers?.[0] ?? null;
  return !!provider && (!provider.credential_required || provider.has_credential);
}

// The stored id when it still names a provider, else the first with a key, else the first.
export function chooseChatProvider(providers: LlmProviderView[], stored: string | null): string {
  if (stored && providers.some((p) => p.provider_id === stored)) return stored;
  return (providers.find((p) => p.has_key) ?? providers[0])?.provider_id ?? "";
}
