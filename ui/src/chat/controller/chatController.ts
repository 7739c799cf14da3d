// The chat controller of one window, put together from its parts over one store: the replies in
// flight (streaming), the threads and providers (threads), the rail's and the command palette's
// searches (search), the next message's files (contextFiles) and the generated views' actions
// (uiActions). It lives here, not in the chat tab, so a reply keeps streaming (and the send guard
// holds) while a surface tab is shown. `chatController` is this window's one instance; `start`
// subscribes once, whatever mounts or unmounts.
import { isDesktop } from "../../platform/adapter";
import { createChatBase } from "./chatBase";
import { createContextFiles } from "./contextFiles";
import { createThreadSearch } from "./search";
import { createStreaming, type StreamingOptions } from "./streaming";
import { createThreads } from "./threads";
import { createUIActions } from "./uiActions";

export type ChatControllerOptions = StreamingOptions;

export type ChatController = ReturnType<typeof createChatController>;

export function createChatController(options: ChatControllerOptions = {}) {
  const base = createChatBase();
  const threads = createThreads(base);
  const search = createThreadSearch(base);
  const files = createContextFiles(base);
  const streaming = createStreaming(base, threads, options);
  const actions = createUIActions(base);

  const stops: (() => void)[] = [];
  let started = false;
  function start(): void {
    if (started) return;
    started = true;
    stops.push(...streaming.subscribe(), ...threads.subscribe());
    if (isDesktop()) {
      stops.push(...files.subscribe());
      threads.loadRailCollapsed();
    }
    void threads.reloadThreads();
    void threads.reloadProviders();
    threads.onActiveChanged(base.activeId());
  }

  // Unsubscribes and flushes; a later `start` subscribes again (the page's tests rely on it).
  function dispose(): void {
    streaming.flush();
    for (const stop of stops.splice(0)) stop();
    base.dispose();
    search.cancel();
    started = false;
  }

  return {
    store: base.store,
    start,
    dispose,
    notify: base.notify,
    setError: base.setError,
    reloadMessages: threads.reloadMessages,
    readAgain: threads.readAgain,
    reloadThreads: threads.reloadThreads,
    reloadProviders: threads.reloadProviders,
    send: streaming.send,
    stopStream: streaming.stopStream,
    retryMessage: streaming.retryMessage,
    retryLive: streaming.retryLive,
    submitEdit: streaming.submitEdit,
    selectThread: threads.selectThread,
    newConversation: threads.newConversation,
    pickProvider: threads.pickProvider,
    pinThread: threads.pinThread,
    renameThread: threads.renameThread,
    deleteThread: threads.deleteThread,
    saveThreadSettings: threads.saveThreadSettings,
    setRailCollapsed: threads.setRailCollapsed,
    setRailQuery: search.setRailQuery,
    setPaletteQuery: search.setPaletteQuery,
    addContextPaths: files.addContextPaths,
    pickContextFiles: files.pickContextFiles,
    removeContextFile: files.removeContextFile,
    setDragging: files.setDragging,
    copyTranscript: threads.copyTranscript,
    exportThread: threads.exportThread,
    openExternal: actions.openExternal,
    handleVellumoUIAction: actions.handleVellumoUIAction,
    setFocusDraftEnd: actions.setFocusDraftEnd,
    pendingDeltas: streaming.pendingDeltas,
  };
}

// This window's controller.
export const chatController = createChatController();
