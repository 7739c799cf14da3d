// The chat controller of one window: the in-flight replies, the delta batcher and the chat event
// subscriptions live here, not in the chat tab, so a reply keeps streaming (and the send guard
// holds) while a surface tab is shown. `chatController` is this window's one instance; `start`
// subscribes once, whatever mounts or unmounts.
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText } from "../../api/answers";
import { commandClient, onBackendEvent, onChatCancelled, onChatDelta, onChatDone, onChatFailed, onChatTool, onChatToolStarted } from "../../api/commandClient";
import type { ChatMessageView, ChatThreadView, HistoryEntry, LlmProviderView } from "../../api/views";
import { isDesktop, onFileDrop, openDialog, saveDialog } from "../../platform/adapter";
import { useAppStore } from "../../platform/appStore";
import { copyToClipboard } from "../../platform/clipboard";
import { readChatProviderId, readChatRailCollapsed, writeChatProviderId, writeChatRailCollapsed } from "../../platform/uiPrefs";
import { CHAT_LANGUAGE_KEY, normalizeChatLanguage } from "../../lib/chatLanguage";
import { editCut, exportFileName, historyForModel, mergeContextFiles, regenerateCut, retryCut, transcriptMarkdown, type CutPoint } from "../conversation";
import { watchFileDrag } from "../composer/fileDrag";
import { appendFileBlocks } from "../pieces";
import { buildSystemPrompt } from "../systemPrompt";
import { activeThread, chooseChatProvider, effectiveProviderId, isStreaming, newRequestId, threadTitleFrom } from "./chatText";
import { createDeltaBatcher, type DeltaBatcherOptions } from "./deltaBatcher";
import type { ChatState, LiveReply, ThreadSettings, VellumoUIAction } from "./types";

export const TOAST_MS = 1800;
export const SEARCH_DELAY_MS = 120;

export const TEXTS = {
  noTurnAbove: "There is no human turn above this reply to ask again.",
  noTurnToRetry: "There is no human turn to retry.",
  cannotEdit: "That message can no longer be edited.",
  noClipboard: "Could not copy — the clipboard is unavailable",
  noThreadForSettings: "Start a conversation before changing its settings.",
  stoppedSaved: "Stopped — what arrived is saved",
  stoppedEarly: "Stopped before the reply began",
};

export type ChatControllerOptions = {
  batcher?: Omit<DeltaBatcherOptions, "onFlush">;
  requestId?: () => string;
};

export const initialChatState = (): ChatState => ({
  inFlight: {},
  sending: false,
  threads: null,
  providers: null,
  providerId: "",
  railCollapsed: false,
  railQuery: "",
  railHits: null,
  paletteQuery: "",
  paletteHits: null,
  messages: [],
  error: null,
  contextFiles: [],
  dragging: false,
  toast: null,
});

export type ChatController = ReturnType<typeof createChatController>;

export function createChatController(options: ChatControllerOptions = {}) {
  const store: StoreApi<ChatState> = createStore<ChatState>(() => initialChatState());
  const get = store.getState;
  const set = store.setState;
  const app = useAppStore;
  const activeId = () => app.getState().chatThreadId;

  const patchLive = (requestId: string, change: (reply: LiveReply) => LiveReply) =>
    set((s) => (s.inFlight[requestId] ? { inFlight: { ...s.inFlight, [requestId]: change(s.inFlight[requestId]!) } } : {}));
  const dropLive = (keep: (id: string, reply: LiveReply) => boolean) =>
    set((s) => {
      const entries = Object.entries(s.inFlight);
      const kept = entries.filter(([id, reply]) => keep(id, reply));
      return kept.length === entries.length ? {} : { inFlight: Object.fromEntries(kept) };
    });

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

  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  const notify = (text: string) => {
    clearTimeout(toastTimer);
    set({ toast: text });
    toastTimer = setTimeout(() => set({ toast: null }), TOAST_MS);
  };
  const setError = (error: string | null) => set({ error });
  const fail = (failure: unknown) => setError(errorText(failure));

  // Messages: an answer that arrives after the active thread changed again is dropped.
  let messagesToken = 0;
  async function reloadMessages(threadId: string): Promise<void> {
    const token = ++messagesToken;
    try {
      const messages = await commandClient.chat_thread_messages(threadId);
      if (token !== messagesToken || activeId() !== threadId) return;
      set({ messages });
      dropLive((_, reply) => !(reply.threadId === threadId && reply.error !== null));
    } catch (failure) {
      if (token === messagesToken) fail(failure);
    }
  }
  let adopting = false;
  function onActiveChanged(threadId: string | null): void {
    messagesToken++;
    if (adopting) return;
    if (threadId === null) {
      set({ messages: [] });
    } else void reloadMessages(threadId);
  }

  async function reloadThreads(): Promise<void> {
    try {
      const threads = await commandClient.chat_threads_list();
      set({ threads });
      const id = activeId();
      if (id !== null && !threads.some((t) => t.thread_id === id)) app.getState().setChatThread(null);
    } catch (failure) {
      fail(failure);
    }
  }

  async function reloadProviders(): Promise<void> {
    const stored = await readChatProviderId();
    let providers: LlmProviderView[];
    try {
      providers = await commandClient.llm_providers_list();
    } catch (failure) {
      fail(failure);
      providers = [];
    }
    set({ providers, providerId: chooseChatProvider(providers, stored) });
  }

  async function chatLanguage(): Promise<string> {
    try {
      const preferences = await commandClient.preference_list();
      return normalizeChatLanguage(preferences.find((p) => p.key === CHAT_LANGUAGE_KEY)?.value);
    } catch {
      return "auto";
    }
  }

  function currentProviderId(): string {
    const s = get();
    return effectiveProviderId(activeThread(s.threads, activeId()), s.providers, s.providerId);
  }

  // Adds the live reply before anything is awaited, so the thread counts as streaming at once.
  // A refused request keeps its reply as a failed one; the next reload of the thread drops it.
  async function startRequest(threadId: string, history: HistoryEntry[], thread: ChatThreadView | null, providerId: string): Promise<void> {
    const requestId = (options.requestId ?? newRequestId)();
    set((s) => ({ inFlight: { ...s.inFlight, [requestId]: { threadId, text: "", error: null, activities: [], running: null, stopping: false } } }));
    try {
      const language = await chatLanguage();
      const sample = [...history].reverse().find((h) => h.role === "user")?.content ?? "";
      const system = buildSystemPrompt({ styleId: thread?.style_id, customInstructions: thread?.system_prompt, chatLanguage: language, sampleText: sample });
      await commandClient.llm_chat_stream({ requestId, providerId, threadId, system, messages: history });
    } catch (failure) {
      patchLive(requestId, (reply) => ({ ...reply, error: errorText(failure) }));
      throw failure;
    }
  }

  const busy = () => get().sending || isStreaming(get().inFlight, activeId());

  async function send(): Promise<void> {
    const trimmed = app.getState().chatDraft.trim();
    if (!trimmed || busy()) return;
    const { contextFiles, messages: before } = get();
    const content = appendFileBlocks(trimmed, contextFiles);
    const providerId = currentProviderId();
    app.getState().setChatDraft("");
    set({ error: null, sending: true });
    let stored = false;
    try {
      let threadId = activeId();
      let thread: ChatThreadView | null = null;
      if (threadId !== null) {
        if (before.length === 0) {
          await commandClient.chat_thread_rename(threadId, threadTitleFrom(trimmed)).catch(() => false);
          await reloadThreads();
        }
        const message = await commandClient.chat_message_append(threadId, "user", content);
        stored = true;
        if (activeId() === threadId) set((s) => ({ messages: [...s.messages, message] }));
        thread = activeThread(get().threads, threadId);
      } else {
        const created = await commandClient.chat_thread_create(threadTitleFrom(trimmed));
        threadId = created.thread_id;
        const message = await commandClient.chat_message_append(threadId, "user", content);
        stored = true;
        set((s) => ({ threads: [created, ...(s.threads ?? []).filter((t) => t.thread_id !== created.thread_id)], messages: [message] }));
        // the messages just set are the new thread's: no reload for this change
        adopting = true;
        app.getState().setChatThread(threadId);
        adopting = false;
      }
      set({ contextFiles: [] });
      await startRequest(threadId, [...historyForModel(before), { role: "user", content }], thread, providerId);
    } catch (failure) {
      fail(failure);
      if (!stored) app.getState().setChatDraft((draft) => (draft === "" ? trimmed : draft));
    } finally {
      set({ sending: false });
    }
  }

  async function cutAndResend(cut: CutPoint, threadId: string): Promise<void> {
    if (busy()) return;
    set({ error: null, sending: true });
    try {
      await commandClient.chat_messages_truncate(threadId, cut.keepSeq);
      const history = [...cut.history];
      if (cut.appendText !== undefined) {
        await commandClient.chat_message_append(threadId, "user", cut.appendText);
        history.push({ role: "user", content: cut.appendText });
      }
      const messages = await commandClient.chat_thread_messages(threadId);
      messagesToken++;
      if (activeId() === threadId) set({ messages });
      dropLive((_, reply) => reply.threadId !== threadId);
      await startRequest(threadId, history, activeThread(get().threads, threadId), currentProviderId());
      void reloadThreads();
    } catch (failure) {
      fail(failure);
    } finally {
      set({ sending: false });
    }
  }

  function withCut(cut: CutPoint | null, missing: string): void {
    const threadId = activeId();
    if (threadId === null || busy()) return;
    if (!cut) return setError(missing);
    void cutAndResend(cut, threadId);
  }

  const retryMessage = (message: ChatMessageView) => withCut(regenerateCut(get().messages, message.message_id), TEXTS.noTurnAbove);
  const submitEdit = (message: ChatMessageView, text: string) => {
    const cut = editCut(get().messages, message.message_id);
    withCut(cut && { ...cut, appendText: text }, TEXTS.cannotEdit);
  };
  function retryLive(requestId: string): void {
    const threadId = activeId();
    if (threadId === null || busy()) return;
    const cut = retryCut(get().messages);
    if (!cut) return setError(TEXTS.noTurnToRetry);
    dropLive((id) => id !== requestId);
    void cutAndResend(cut, threadId);
  }

  // Marks the replies as stopping before asking, so the page shows it at once; a running tool
  // call may take a moment to end.
  async function stopStream(): Promise<void> {
    const threadId = activeId();
    const stopping = Object.entries(get().inFlight).filter(([, reply]) => reply.threadId === threadId && reply.error === null);
    for (const [requestId] of stopping) patchLive(requestId, (reply) => ({ ...reply, stopping: true }));
    for (const [requestId] of stopping) {
      try {
        await commandClient.llm_chat_cancel(requestId);
      } catch (failure) {
        fail(failure);
      }
    }
  }

  // Closing events flush first so the text before them is applied in order.
  function closing(requestId: string, threadId: string, keep: boolean): void {
    batcher.flush();
    if (!keep) dropLive((id) => id !== requestId);
    if (!keep && threadId === activeId()) void reloadMessages(threadId);
    void reloadThreads();
  }

  const stops: (() => void)[] = [];
  let started = false;
  function start(): void {
    if (started) return;
    started = true;
    stops.push(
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
      onChatDone((e) => closing(e.request_id, e.thread_id, false)),
      onChatFailed((e) => {
        batcher.flush();
        patchLive(e.request_id, (reply) => ({ ...reply, error: e.message }));
        if (e.thread_id === activeId()) setError(e.message);
        void reloadThreads();
      }),
      onChatCancelled((e) => {
        // Every window hears every cancel; only the one that started the request says it stopped.
        const ours = e.request_id in get().inFlight;
        closing(e.request_id, e.thread_id, false);
        if (ours) notify(e.text.trim() ? TEXTS.stoppedSaved : TEXTS.stoppedEarly);
      }),
      onBackendEvent("chat://providers-changed", () => void reloadProviders()),
      app.subscribe((state, previous) => {
        if (state.chatThreadId !== previous.chatThreadId) onActiveChanged(state.chatThreadId);
      }),
    );
    if (isDesktop()) {
      const drop = onFileDrop((paths) => {
        set({ dragging: false });
        if (paths.length) void addContextPaths(paths);
      });
      stops.push(() => void drop.then((stop) => stop(), () => {}), watchFileDrag((dragging) => set({ dragging })));
      void readChatRailCollapsed().then((collapsed) => {
        set({ railCollapsed: collapsed });
        railStored = true;
      });
    }
    void reloadThreads();
    void reloadProviders();
    onActiveChanged(activeId());
  }

  // Unsubscribes and flushes; a later `start` subscribes again (the page's tests rely on it).
  function dispose(): void {
    batcher.flush();
    for (const stop of stops.splice(0)) stop();
    clearTimeout(toastTimer);
    railSearch.cancel();
    paletteSearch.cancel();
    started = false;
  }

  // Rail and thread operations.
  let railStored = false;
  function setRailCollapsed(collapsed: boolean): void {
    set({ railCollapsed: collapsed });
    if (railStored) void writeChatRailCollapsed(collapsed);
  }

  // Hits for a non-blank query after 120 ms of quiet; null at once for a blank one. The rail
  // and the command palette each have their own.
  function debouncedSearch(deliver: (hits: ChatState["railHits"]) => void) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let token = 0;
    const run = (query: string) => {
      clearTimeout(timer);
      const mine = ++token;
      deliver(null);
      if (!query.trim()) return;
      timer = setTimeout(() => {
        commandClient.chat_threads_search(query).then(
          (hits) => mine === token && deliver(hits),
          (failure) => mine === token && fail(failure),
        );
      }, SEARCH_DELAY_MS);
    };
    const cancel = () => {
      clearTimeout(timer);
      token++;
    };
    return { run, cancel };
  }
  const railSearch = debouncedSearch((railHits) => set({ railHits }));
  const paletteSearch = debouncedSearch((paletteHits) => set({ paletteHits }));
  function setRailQuery(query: string): void {
    set({ railQuery: query });
    railSearch.run(query);
  }
  function setPaletteQuery(query: string): void {
    set({ paletteQuery: query });
    paletteSearch.run(query);
  }

  function replaceThread(view: ChatThreadView): void {
    set((s) => ({ threads: s.threads?.map((t) => (t.thread_id === view.thread_id ? view : t)) ?? [view] }));
  }

  async function pickProvider(id: string): Promise<void> {
    set({ providerId: id });
    await writeChatProviderId(id);
  }

  async function pinThread(id: string, pinned: boolean): Promise<void> {
    try {
      replaceThread(await commandClient.chat_thread_pin(id, pinned));
      notify(pinned ? "Pinned to the top" : "Unpinned");
    } catch (failure) {
      fail(failure);
    }
  }

  async function renameThread(id: string, title: string): Promise<void> {
    if (!title.trim()) return;
    try {
      await commandClient.chat_thread_rename(id, title);
      set((s) => ({ threads: s.threads?.map((t) => (t.thread_id === id ? { ...t, title: title.trim() } : t)) ?? null }));
    } catch (failure) {
      fail(failure);
    }
  }

  async function deleteThread(id: string): Promise<void> {
    try {
      await commandClient.chat_thread_delete(id);
      if (activeId() === id) app.getState().setChatThread(null);
      await reloadThreads();
    } catch (failure) {
      fail(failure);
    }
  }

  // A failure is thrown back to the settings dialog, which shows it.
  async function saveThreadSettings(id: string | null, settings: ThreadSettings): Promise<void> {
    if (id === null) throw new Error(TEXTS.noThreadForSettings);
    const view = await commandClient.chat_thread_update({ threadId: id, ...settings });
    replaceThread(view);
    notify("Thread settings saved");
  }

  // Attachments of the next message.
  async function addContextPaths(paths: string[]): Promise<void> {
    if (!paths.length) return;
    const refusals: string[] = [];
    const read = [];
    for (const path of paths) {
      try {
        read.push(await commandClient.chat_read_context_file(path));
      } catch (failure) {
        refusals.push(errorText(failure));
      }
    }
    const merged = mergeContextFiles(get().contextFiles, read);
    refusals.push(...merged.refusals);
    set({ contextFiles: merged.files });
    setError(refusals.length ? refusals.join(" ") : null);
  }

  async function pickContextFiles(): Promise<void> {
    if (!isDesktop()) return;
    try {
      const chosen = await openDialog({ title: "Attach text files as context", multiple: true });
      if (chosen === null) return;
      await addContextPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (failure) {
      fail(failure);
    }
  }

  const removeContextFile = (path: string) => set((s) => ({ contextFiles: s.contextFiles.filter((f) => f.path !== path) }));

  // The screen's own operations.
  function selectThread(id: string): void {
    set({ error: null });
    app.getState().setChatThread(id);
  }

  function newConversation(): void {
    app.getState().setChatThread(null);
    app.getState().setChatDraft("");
    set({ messages: [], error: null, contextFiles: [] });
  }

  async function copyTranscript(): Promise<void> {
    const thread = activeThread(get().threads, activeId());
    try {
      await copyToClipboard(transcriptMarkdown(thread?.title ?? "", get().messages));
      notify("Transcript copied as Markdown");
    } catch {
      setError(TEXTS.noClipboard);
    }
  }

  async function exportThread(): Promise<void> {
    const thread = activeThread(get().threads, activeId());
    if (!isDesktop() || !thread) return;
    try {
      const path = await saveDialog({ defaultPath: exportFileName(thread.title), filters: [{ name: "Markdown", extensions: ["md"] }] });
      if (path === null) return;
      notify(`Exported to ${await commandClient.chat_thread_export(thread.thread_id, path)}`);
    } catch (failure) {
      fail(failure);
    }
  }

  async function openExternal(url: string): Promise<void> {
    try {
      await commandClient.open_external_url(url);
    } catch (failure) {
      fail(failure);
    }
  }

  // The chat tab registers how to put the caret at the end of the composer.
  let focusDraftEnd: () => void = () => {};
  function handleVellumoUIAction(action: VellumoUIAction): void {
    const setDraft = app.getState().setChatDraft;
    if (action.name === "ask" || action.name === "insert") {
      setError(null);
      if (action.name === "ask") setDraft(action.value);
      else setDraft((draft) => (draft.trim() ? `${draft}\n${action.value}` : action.value));
      requestAnimationFrame(() => focusDraftEnd());
    } else if (action.name === "copy") {
      copyToClipboard(action.value).then(
        () => notify("Copied to the clipboard"),
        () => setError(TEXTS.noClipboard),
      );
    } else if (action.name === "open") void openExternal(action.value);
  }

  return {
    store,
    start,
    dispose,
    notify,
    setError,
    reloadMessages,
    reloadThreads,
    reloadProviders,
    send,
    stopStream,
    retryMessage,
    retryLive,
    submitEdit,
    selectThread,
    newConversation,
    pickProvider,
    pinThread,
    renameThread,
    deleteThread,
    saveThreadSettings,
    setRailCollapsed,
    setRailQuery,
    setPaletteQuery,
    addContextPaths,
    pickContextFiles,
    removeContextFile,
    setDragging: (dragging: boolean) => set({ dragging }),
    copyTranscript,
    exportThread,
    openExternal,
    handleVellumoUIAction,
    setFocusDraftEnd: (focus: () => void) => {
      focusDraftEnd = focus;
    },
    // Test seam: the batcher's pending length.
    pendingDeltas: () => batcher.pending(),
  };
}

// This window's controller.
export const chatController = createChatController();
