// An in-memory chat backend for the fake bridge: threads and messages as the desktop program
// keeps them, with every chat request recorded so a test can fire its events.
import type { ChatMessageView, ChatThreadView, LlmProviderView } from "../api/views";
import type { Args } from "./fakeBridge";

export type StreamCall = { requestId: string; providerId: string; threadId: string; system: string | null; messages: { role: string; content: string }[] };

export const readyProvider: LlmProviderView = {
  provider_id: "local",
  kind: "openai-compatible",
  base_url: "http://127.0.0.1:1/v1",
  model: "tiny",
  auth_method: "api_key",
  auth_methods: [],
  account_label: null,
  has_credential: false,
  has_key: false,
  credential_required: false,
  credential_kind: null,
  label: "Local",
  description: "",
  docs_url: "",
  key_storage: "",
};

export function chatBackend() {
  const threads: ChatThreadView[] = [];
  const messages = new Map<string, ChatMessageView[]>();
  const streams: StreamCall[] = [];
  let nextId = 1;
  const state = { threads, messages, streams, providers: [readyProvider], refuseStream: null as string | null, files: new Map<string, { bytes: number; content: string } | string>() };
  const thread = (id: string) => {
    const t = threads.find((x) => x.thread_id === id);
    if (!t) throw `no chat thread '${id}'`;
    return t;
  };
  const append = (threadId: string, role: string, content: string, meta = ""): ChatMessageView => {
    thread(threadId);
    const list = messages.get(threadId) ?? [];
    const m = { message_id: nextId++, seq: (list.at(-1)?.seq ?? 0) + 1, role, content, meta_json: meta, created_at: 1 };
    messages.set(threadId, [...list, m]);
    return m;
  };
  const answers: Record<string, (args: Args) => unknown> = {
    chat_threads_list: () => threads,
    chat_threads_search: ({ query }) => threads.filter((t) => t.title.includes(String(query))).map((t) => ({ thread: t, snippet: "", match_count: 1 })),
    chat_thread_create: ({ title }) => {
      const t: ChatThreadView = { thread_id: `t${nextId++}`, title: String(title), style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: 1, updated_at: 1 };
      threads.unshift(t);
      return t;
    },
    chat_thread_rename: ({ threadId, title }) => {
      thread(String(threadId)).title = String(title).trim();
      return true;
    },
    chat_thread_delete: ({ threadId }) => {
      const i = threads.findIndex((t) => t.thread_id === threadId);
      if (i >= 0) threads.splice(i, 1);
      return i >= 0;
    },
    chat_thread_messages: ({ threadId }) => messages.get(String(threadId)) ?? [],
    chat_message_append: ({ threadId, role, content }) => append(String(threadId), String(role), String(content)),
    chat_messages_truncate: ({ threadId, keepSeq }) => {
      const list = messages.get(String(threadId)) ?? [];
      const kept = list.filter((m) => m.seq <= Number(keepSeq));
      messages.set(String(threadId), kept);
      return list.length - kept.length;
    },
    llm_chat_stream: (args) => {
      if (state.refuseStream) throw state.refuseStream;
      streams.push(args as StreamCall);
      return null;
    },
    llm_chat_cancel: () => true,
    preference_list: () => [],
    llm_providers_list: () => state.providers,
    chat_read_context_file: ({ path }) => {
      const file = state.files.get(String(path));
      if (file === undefined) throw `no file at '${path}'`;
      if (typeof file === "string") throw file;
      return { name: String(path).split("/").at(-1), path, ...file };
    },
  };
  return { state, answers, append };
}
