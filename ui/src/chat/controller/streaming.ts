// The replies in flight: sending a turn, cutting a thread back to resend (regenerate, edit,
// retry), stopping, and the chat events that grow and close each reply. Deltas are batched to
// one store update a frame; every other event flushes the batch first, so text stays in order.
import { commandClient, onChatCancelled, onChatDelta, onChatDone, onChatFailed, onChatTool, onChatToolStarted } from "../../api/commandClient";
import { ok, type Failure, type Result } from "../../api/result";
import type { ChatMessageView, ChatThreadView, HistoryEntry } from "../../api/views";
import { CHAT_LANGUAGE_KEY, normalizeChatLanguage } from "../../lib/chatLanguage";
import { editCut, historyForModel, regenerateCut, retryCut, type CutPoint } from "../conversation";
import { appendFileBlocks } from "../pieces";
import { TEXTS, type ChatBase } from "./chatBase";
import { activeThread, isStreaming, newRequestId, threadTitleFrom } from "./chatText";
import { createDeltaBatcher, type DeltaBatcherOptions } from "./deltaBatcher";
import { streamedIn, type Threads } from "./threads";
import type { LiveReply, ThreadRows } from "./types";

// Where the person's turn was stored; `thread` is null for a thread created with it.
type StoredTurn = { threadId: string; thread: ChatThreadView | null };
type TakeCut = (messages: ChatMessageView[]) => CutPoint | null;

export type StreamingOptions = {
  batcher?: Omit<DeltaBatcherOptions, "onFlush">;
  requestId?: () => string;
};

export function createStreaming(base: ChatBase, threads: Threads, options: StreamingOptions = {}) {
  const { get, set, app, activeId, fail, setError, dropLive } = base;

  const patchLive = (requestId: string, change: (reply: LiveReply) => LiveReply) =>
    set((s) => (s.inFlight[requestId] ? { inFlight: { ...s.inFlight, [requestId]: change(s.inFlight[requestId]!) } } : {}));

  // Text for request ids this window did not start (other windows') is dropped.
  const batcher = createDeltaBatcher({
    ...options.batcher,
    onFlush: (texts) =>
      set((s) => {
        let inFlight = s.inFlight;
        for (const [id, text] of texts) {
          const reply = inFlight[id];
          if (reply) inFlight = { ...inFlight, [id]: { ...reply, text: reply.text + text } };
        }
        return inFlight === s.inFlight ? {} : { inFlight };
      }),
  });

  // Preferences that cannot be read leave the reply language to the model: "auto".
  async function chatLanguage(): Promise<string> {
    const preferences = await commandClient.preference_list();
    if (!preferences.ok) return "auto";
    return normalizeChatLanguage(preferences.value.find((p) => p.key === CHAT_LANGUAGE_KEY)?.value);
  }

  // Adds the live reply before anything is awaited, so the thread counts as streaming at once.
  // A refused request keeps its reply as a failed one; the next reload of the thread drops it.
  async function startRequest(
    threadId: string,
    history: HistoryEntry[],
    thread: ChatThreadView | null,
    providerId: string,
  ): Promise<Result<void>> {
    const requestId = (options.requestId ?? newRequestId)();
    set((s) => ({ inFlight: { ...s.inFlight, [requestId]: { threadId, text: "", error: null, activities: [], running: null, stopping: false } } }));
    const [language, { buildSystemPrompt }] = await Promise.all([chatLanguage(), import("../promptAssembly")]);
    const sample = [...history].reverse().find((h) => h.role === "user")?.content ?? "";
    const system = buildSystemPrompt({ styleId: thread?.style_id, customInstructions: thread?.system_prompt, chatLanguage: language, sampleText: sample });
    const started = await commandClient.llm_chat_stream({ requestId, providerId, threadId, system, messages: history });
    if (!started.ok) patchLive(requestId, (reply) => ({ ...reply, error: started.error }));
    return started;
  }

  const busy = () => get().sending || isStreaming(get().inFlight, activeId());

  // The turn waits for the thread's whole read: its history is that read and nothing else. A
  // thread whose read failed refuses it with the read's error, and the text goes back to the draft.
  async function send(): Promise<void> {
    const trimmed = app.getState().chatDraft.trim();
    if (!trimmed || busy()) return;
    const { contextFiles } = get();
    const content = appendFileBlocks(trimmed, contextFiles);
    const providerId = threads.currentProviderId();
    const refuse = (failed: Failure) => {
      fail(failed);
      app.getState().setChatDraft((draft) => (draft === "" ? trimmed : draft));
    };
    app.getState().setChatDraft("");
    set({ error: null, sending: true });
    try {
      const read = await threads.wholeThread();
      if (!read.ok) return refuse(read);
      const turn = await storeTurn(read.value, trimmed, content);
      if (!turn.ok) return refuse(turn);
      set({ contextFiles: [] });
      const { threadId, thread } = turn.value;
      const started = await startRequest(threadId, [...historyForModel(read.value.messages), { role: "user", content }], thread, providerId);
      if (!started.ok) fail(started);
    } finally {
      set({ sending: false });
    }
  }

  // Stores the person's turn in the thread read, or in a new one titled after it; until the turn
  // is stored a failure gives the draft back.
  async function storeTurn(read: ThreadRows, trimmed: string, content: string): Promise<Result<StoredTurn>> {
    const { threadId } = read;
    if (threadId === null) {
      const created = await commandClient.chat_thread_create(threadTitleFrom(trimmed));
      if (!created.ok) return created;
      const message = await commandClient.chat_message_append(created.value.thread_id, "user", content);
      if (!message.ok) return message;
      threads.adoptNewThread(created.value, message.value);
      return ok({ threadId: created.value.thread_id, thread: null });
    }
    if (read.messages.length === 0) {
      // A title that cannot be written keeps the old one; the turn goes out regardless.
      await commandClient.chat_thread_rename(threadId, threadTitleFrom(trimmed));
      await threads.reloadThreads();
    }
    const message = await commandClient.chat_message_append(threadId, "user", content);
    if (!message.ok) return message;
    set((s) => (s.whole?.threadId === threadId ? { whole: { threadId, messages: [...s.whole.messages, message.value] } } : {}));
    threads.dropFailed(threadId);
    return ok({ threadId, thread: activeThread(get().threads, threadId) });
  }

  // The cut is taken from the thread's whole read, waited for as a send waits.
  async function cutAndResend(takeCut: TakeCut, missing: string, threadId: string, alsoDrop?: string): Promise<void> {
    if (busy()) return;
    set({ error: null, sending: true });
    try {
      const read = await threads.wholeThread();
      if (!read.ok) return fail(read);
      if (read.value.threadId !== threadId) return;
      const cut = takeCut(read.value.messages);
      if (!cut) return setError(missing);
      if (alsoDrop !== undefined) dropLive((id) => id !== alsoDrop);
      const resent = await resend(cut, threadId);
      if (!resent.ok) fail(resent);
    } finally {
      set({ sending: false });
    }
  }

  async function resend(cut: CutPoint, threadId: string): Promise<Result<void>> {
    const truncated = await commandClient.chat_messages_truncate(threadId, cut.keepSeq);
    if (!truncated.ok) return truncated;
    const history = [...cut.history];
    if (cut.appendText !== undefined) {
      const appended = await commandClient.chat_message_append(threadId, "user", cut.appendText);
      if (!appended.ok) return appended;
      history.push({ role: "user", content: cut.appendText });
    }
    const messages = await commandClient.chat_thread_messages(threadId);
    if (!messages.ok) return messages;
    threads.adoptMessages(threadId, messages.value);
    dropLive((_, reply) => reply.threadId !== threadId);
    const started = await startRequest(threadId, history, activeThread(get().threads, threadId), threads.currentProviderId());
    if (!started.ok) return started;
    void threads.reloadThreads();
    return ok();
  }

  function withCut(takeCut: TakeCut, missing: string, alsoDrop?: string): void {
    const threadId = activeId();
    if (threadId === null || busy()) return;
    void cutAndResend(takeCut, missing, threadId, alsoDrop);
  }

  const retryMessage = (message: ChatMessageView) => withCut((messages) => regenerateCut(messages, message.message_id), TEXTS.noTurnAbove);
  const submitEdit = (message: ChatMessageView, text: string) =>
    withCut((messages) => {
      const cut = editCut(messages, message.message_id);
      return cut && { ...cut, appendText: text };
    }, TEXTS.cannotEdit);
  const retryLive = (requestId: string) => withCut(retryCut, TEXTS.noTurnToRetry, requestId);

  // Marks the replies as stopping before asking, so the page shows it at once; a running tool
  // call may take a moment to end.
  async function stopStream(): Promise<void> {
    const threadId = activeId();
    const stopping = Object.entries(get().inFlight).filter(([, reply]) => reply.threadId === threadId && reply.error === null);
    for (const [requestId] of stopping) patchLive(requestId, (reply) => ({ ...reply, stopping: true }));
    for (const [requestId] of stopping) {
      const cancelled = await commandClient.llm_chat_cancel(requestId);
      if (!cancelled.ok) fail(cancelled);
    }
  }

  // Closing events flush first so the text before them is applied in order. The live reply stays
  // until the stored rows are read and leaves in the same update they arrive, so no frame shows
  // neither; the rows stored since the page last read the thread are the reply's.
  async function closing(requestId: string, threadId: string): Promise<void> {
    batcher.flush();
    if (threadId === activeId())
      await threads.reloadMessages(threadId, (s, messages) => {
        if (!(requestId in s.inFlight)) return {};
        const { [requestId]: _, ...inFlight } = s.inFlight;
        const known = new Set((s.whole?.messages ?? []).map((m) => m.message_id));
        const rows = messages.slice(messages.findLastIndex((m) => known.has(m.message_id)) + 1);
        if (rows.length === 0 || rows.some((m) => m.role === "user")) return { inFlight };
        return { inFlight, streamed: [...streamedIn(s.streamed, messages), { requestId, messageIds: rows.map((m) => m.message_id) }] };
      });
    dropLive((id) => id !== requestId);
    void threads.reloadThreads();
  }

  // The chat events; the answers are the unsubscribes.
  function subscribe(): (() => void)[] {
    return [
      onChatDelta((e) => batcher.push(e.request_id, e.text)),
      // Tool events flush first too: the text before a tool row is the round it closes.
      onChatToolStarted((e) => {
        batcher.flush();
        patchLive(e.request_id, (reply) => ({ ...reply, running: e.tool }));
      }),
      onChatTool((e) => {
        batcher.flush();
        patchLive(e.request_id, (reply) => ({
          ...reply,
          running: null,
          activities: [...reply.activities, { tool: e.tool, ok: e.ok, summary: e.summary, callId: e.call_id, at: reply.text.length }],
        }));
      }),
      onChatDone((e) => void closing(e.request_id, e.thread_id)),
      onChatFailed((e) => {
        batcher.flush();
        patchLive(e.request_id, (reply) => ({ ...reply, error: e.message }));
        if (e.thread_id === activeId()) setError(e.message);
        void threads.reloadThreads();
      }),
      onChatCancelled((e) => {
        // Every window hears every cancel; only the one that started the request says it stopped.
        const ours = e.request_id in get().inFlight;
        void closing(e.request_id, e.thread_id);
        if (ours) base.notify(e.text.trim() ? TEXTS.stoppedSaved : TEXTS.stoppedEarly);
      }),
    ];
  }

  return {
    send,
    stopStream,
    retryMessage,
    retryLive,
    submitEdit,
    subscribe,
    flush: () => batcher.flush(),
    // Test seam: the batcher's pending length.
    pendingDeltas: () => batcher.pending(),
  };
}
