// The thread list, the active thread's messages and the providers a thread may talk to, with
// the operations on threads (pin, rename, delete, settings, copy, export) and the rail's
// collapsed state. An answer for a thread that is no longer the active one is dropped.
import { commandClient, onBackendEvent } from "../../api/commandClient";
import { failureOf } from "../../api/answers";
import { failure, ok, type Result } from "../../api/result";
import type { ChatMessageView, ChatThreadView } from "../../api/views";
import { isDesktop, saveDialog } from "../../platform/adapter";
import { copyToClipboard } from "../../platform/clipboard";
import { readChatProviderId, readChatRailCollapsed, writeChatProviderId, writeChatRailCollapsed } from "../../platform/uiPrefs";
import { exportFileName, transcriptMarkdown } from "../conversation";
import { TEXTS, type ChatBase } from "./chatBase";
import { activeThread, chooseChatProvider, effectiveProviderId } from "./chatText";
import type { ChatState, StreamedReply, ThreadRows, ThreadSettings } from "./types";

// The streamed replies whose rows are all still stored: a row id freed by a cut may come back on
// another row.
export function streamedIn(streamed: StreamedReply[], messages: ChatMessageView[]): StreamedReply[] {
  const ids = new Set(messages.map((m) => m.message_id));
  const kept = streamed.filter((reply) => reply.messageIds.every((id) => ids.has(id)));
  return kept.length === streamed.length ? streamed : kept;
}

// The state of a thread just read whole.
export function wholeRead(threadId: string | null, messages: ChatMessageView[]): Pick<ChatState, "whole" | "preview" | "readError"> {
  return { whole: { threadId, messages }, preview: { threadId, messages: [] }, readError: null };
}

export type Threads = ReturnType<typeof createThreads>;

export function createThreads(base: ChatBase) {
  const { get, set, app, activeId, fail, notify } = base;

  let messagesToken = 0;
  // `alongside` is what changes in the same update as the messages. A thread just opened shows its
  // newest messages while the rest is read; a reload of the thread on screen waits for the whole,
  // so what the reader scrolled to stays. A failed read of a thread not yet read whole leaves it
  // unread, with the error, until it is read again; one of a thread read before goes to the banner.
  async function reloadMessages(
    threadId: string,
    alongside?: (s: ChatState, messages: ChatMessageView[]) => Partial<ChatState>,
    opening = false,
  ): Promise<void> {
    const token = ++messagesToken;
    const current = () => token === messagesToken && activeId() === threadId;
    const showNewest = (newest: ChatMessageView[]) => {
      if (!current()) return;
      set({ preview: { threadId, messages: newest } });
    };
    const read = await commandClient.chat_thread_messages(threadId, opening ? showNewest : undefined);
    if (!current()) return;
    if (!read.ok) {
      if (get().whole !== null) return fail(read);
      return set((s) => ({ readError: read.error, preview: s.preview.threadId === threadId ? s.preview : { threadId, messages: [] } }));
    }
    set((s) => ({ ...wholeRead(threadId, read.value), streamed: streamedIn(s.streamed, read.value), ...alongside?.(s, read.value) }));
    dropFailed(threadId);
  }

  // Reads again a thread whose whole read failed, showing its newest rows first as an opening does.
  function readAgain(): Promise<void> {
    const threadId = activeId();
    if (threadId === null || get().readError === null) return Promise.resolve();
    set({ readError: null, error: null });
    return reloadMessages(threadId, undefined, true);
  }

  // The active thread's whole once its read answers; the read's error when it failed. What a turn,
  // a cut or a copy takes comes from here alone, together with the thread it belongs to.
  function wholeThread(): Promise<Result<ThreadRows>> {
    return new Promise((resolve) => {
      const settled = (s: ChatState) => {
        if (s.whole !== null && s.whole.threadId === activeId()) resolve(ok(s.whole));
        else if (s.readError !== null) resolve(failure(s.readError));
        else return false;
        return true;
      };
      if (settled(get())) return;
      const stop = base.store.subscribe((s) => {
        if (settled(s)) stop();
      });
    });
  }

  // A thread's failed replies stay on screen until its messages are read again or a later send.
  function dropFailed(threadId: string): void {
    base.dropLive((_, reply) => !(reply.threadId === threadId && reply.error !== null));
  }

  // Messages read by a caller that already has them: a reload still under way is dropped.
  function adoptMessages(threadId: string, messages: ChatMessageView[]): void {
    messagesToken++;
    if (activeId() === threadId) set((s) => ({ ...wholeRead(threadId, messages), streamed: streamedIn(s.streamed, messages) }));
  }

  // The thread left stays drawn until the newest rows of the one opened arrive, but it is no
  // longer the whole of anything.
  let adopting: ChatMessageView | null = null;
  function onActiveChanged(threadId: string | null): void {
    messagesToken++;
    if (adopting !== null) return set(wholeRead(threadId, [adopting]));
    if (threadId === null) return set({ ...wholeRead(null, []), streamed: [] });
    set((s) => ({ whole: null, preview: s.whole ?? s.preview, readError: null, streamed: [] }));
    void reloadMessages(threadId, undefined, true);
  }

  // A thread just created with its first message becomes the active one without a reload.
  function adoptNewThread(created: ChatThreadView, first: ChatMessageView): void {
    set((s) => ({ threads: [created, ...(s.threads ?? []).filter((t) => t.thread_id !== created.thread_id)] }));
    adopting = first;
    app.getState().setChatThread(created.thread_id);
    adopting = null;
  }

  async function reloadThreads(): Promise<void> {
    const threads = await commandClient.chat_threads_list();
    if (!threads.ok) return fail(threads);
    set({ threads: threads.value });
    const id = activeId();
    if (id !== null && !threads.value.some((t) => t.thread_id === id)) app.getState().setChatThread(null);
  }

  async function reloadProviders(): Promise<void> {
    const stored = await readChatProviderId();
    const listed = await commandClient.llm_providers_list();
    if (!listed.ok) fail(listed);
    const providers = listed.ok ? listed.value : [];
    set({ providers, providerId: chooseChatProvider(providers, stored) });
  }

  function currentProviderId(): string {
    const s = get();
    return effectiveProviderId(activeThread(s.threads, activeId()), s.providers, s.providerId);
  }

  async function pickProvider(id: string): Promise<void> {
    set({ providerId: id });
    await writeChatProviderId(id);
  }

  function replaceThread(view: ChatThreadView): void {
    set((s) => ({ threads: s.threads?.map((t) => (t.thread_id === view.thread_id ? view : t)) ?? [view] }));
  }

  async function pinThread(id: string, pinned: boolean): Promise<void> {
    const pin = await commandClient.chat_thread_pin(id, pinned);
    if (!pin.ok) return fail(pin);
    replaceThread(pin.value);
    notify(pinned ? "Pinned to the top" : "Unpinned");
  }

  async function renameThread(id: string, title: string): Promise<void> {
    if (!title.trim()) return;
    const renamed = await commandClient.chat_thread_rename(id, title);
    if (!renamed.ok) return fail(renamed);
    set((s) => ({ threads: s.threads?.map((t) => (t.thread_id === id ? { ...t, title: title.trim() } : t)) ?? null }));
  }

  async function deleteThread(id: string): Promise<void> {
    const deleted = await commandClient.chat_thread_delete(id);
    if (!deleted.ok) return fail(deleted);
    if (activeId() === id) app.getState().setChatThread(null);
    await reloadThreads();
  }

  // A failure goes back to the settings dialog, which shows it.
  async function saveThreadSettings(id: string | null, settings: ThreadSettings): Promise<Result<void>> {
    if (id === null) return failure(TEXTS.noThreadForSettings);
    const view = await commandClient.chat_thread_update({ threadId: id, ...settings });
    if (!view.ok) return view;
    replaceThread(view.value);
    notify("Thread settings saved");
    return ok();
  }

  function selectThread(id: string): void {
    set({ error: null });
    app.getState().setChatThread(id);
  }

  function newConversation(): void {
    app.getState().setChatThread(null);
    app.getState().setChatDraft("");
    set({ ...wholeRead(null, []), error: null, contextFiles: [] });
  }

  async function copyTranscript(): Promise<void> {
    const read = await wholeThread();
    if (!read.ok) return fail(read);
    const thread = activeThread(get().threads, read.value.threadId);
    try {
      await copyToClipboard(transcriptMarkdown(thread?.title ?? "", read.value.messages));
      notify("Transcript copied as Markdown");
    } catch {
      base.setError(TEXTS.noClipboard);
    }
  }

  async function exportThread(): Promise<void> {
    const thread = activeThread(get().threads, activeId());
    if (!isDesktop() || !thread) return;
    let path: string | null;
    try {
      path = await saveDialog({ defaultPath: exportFileName(thread.title), filters: [{ name: "Markdown", extensions: ["md"] }] });
    } catch (thrown) {
      return fail(failureOf(thrown));
    }
    if (path === null) return;
    const written = await commandClient.chat_thread_export(thread.thread_id, path);
    if (!written.ok) return fail(written);
    notify(`Exported to ${written.value}`);
  }

  // The stored state is written only once it was read, so an early toggle cannot overwrite it
  // with the default.
  let railStored = false;
  function loadRailCollapsed(): void {
    void readChatRailCollapsed().then((collapsed) => {
      set({ railCollapsed: collapsed });
      railStored = true;
    });
  }
  function setRailCollapsed(collapsed: boolean): void {
    set({ railCollapsed: collapsed });
    if (railStored) void writeChatRailCollapsed(collapsed);
  }

  // Follows the active thread and the providers other windows change; the answers are the
  // unsubscribes.
  function subscribe(): (() => void)[] {
    return [
      onBackendEvent("chat://providers-changed", () => void reloadProviders()),
      app.subscribe((state, previous) => {
        if (state.chatThreadId !== previous.chatThreadId) onActiveChanged(state.chatThreadId);
      }),
    ];
  }

  return {
    reloadMessages,
    wholeThread,
    readAgain,
    dropFailed,
    adoptMessages,
    adoptNewThread,
    onActiveChanged,
    reloadThreads,
    reloadProviders,
    currentProviderId,
    pickProvider,
    pinThread,
    renameThread,
    deleteThread,
    saveThreadSettings,
    selectThread,
    newConversation,
    copyTranscript,
    exportThread,
    loadRailCollapsed,
    setRailCollapsed,
    subscribe,
  };
}
