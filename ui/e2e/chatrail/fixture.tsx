// The chat tab's surrounding views on one page for the browser suite: the rail, the header, the
// setup card, the composer and the overlays, wired to the window's chat controller.
// With ?bridge an in-page desktop bridge answers the chat commands; without it the page is the
// plain browser preview. ?threads=N fills the bridge with N threads for the benchmark.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { useStore } from "zustand";
import "./fixture.css";
import type { ChatThreadSearchHit, ChatThreadView, LlmProviderView } from "../../src/api/views";
import { useAppStore } from "../../src/platform/appStore";
import { useMediaQuery } from "../../src/platform/useMediaQuery";
import { createChatController } from "../../src/chat/controller/chatController";
import { drawnRows } from "../../src/chat/controller/chatText";
import { ChatHeader } from "../../src/chat/header/ChatHeader";
import { renamedTitle } from "../../src/chat/header/titles";
import { Toast } from "../../src/chat/header/toast";
import { Composer } from "../../src/chat/composer/Composer";
import { watchFileDrag } from "../../src/chat/composer/fileDrag";
import { chatActions } from "../../src/chat/palette/chatActions";
import { escapeClaimed } from "../../src/chat/palette/escape";
import { RailDrawer } from "../../src/chat/rail/ConversationRail";
import type { InFlight } from "../../src/chat/rail/ThreadRow";
import { ChatDialogs } from "../../src/chat/settings/ChatDialogs";
import { SetupCard } from "../../src/chat/setup/SetupCard";
import { styleName } from "../../src/chat/systemPrompt";

declare global {
  interface Window {
    __calls: [string, unknown][];
    __stops: number;
    __searchAt: number[];
    __releaseSave: (() => void) | null;
    __dialogPaths: string[];
  }
}

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "light" ? "light" : "dark";
window.__calls = [];
window.__stops = 0;
window.__searchAt = [];
window.__releaseSave = null;
window.__dialogPaths = [];

if (params.has("bridge")) installBridge(Number(params.get("threads") ?? "12"));

function installBridge(count: number) {
  const now = Math.floor(Date.now() / 1000);
  const titles = ["Kettle timer surface", "Plan the garden board", "Recipe cards", "Reading list", "Invoice helper", "Habit tracker"];
  let threads: ChatThreadView[] = Array.from({ length: count }, (_, i) => ({
    thread_id: `t${i + 1}`,
    title: `${titles[i % titles.length]} ${i + 1}`,
    style_id: ["general", "code", "review", "teach", "concise"][i % 5]!,
    system_prompt: "",
    provider_id: "local",
    pinned: i === 2,
    created_at: now - i * 5000,
    updated_at: now - i * 5000,
  }));
  const provider = { provider_id: "local", model: "llama3.2", has_key: false, has_credential: false, credential_required: false } as LlmProviderView;
  const answers: Record<string, (a: Record<string, unknown>) => unknown> = {
    chat_threads_list: () => threads,
    chat_threads_search: ({ query }) => {
      window.__searchAt.push(performance.now());
      const q = String(query).trim().toLowerCase();
      return threads.filter((t) => t.title.toLowerCase().includes(q)).map((t) => ({ thread: t, snippet: `…${q} in a message…`, match_count: 1 }));
    },
    chat_thread_pin: ({ threadId, pinned }) => {
      threads = threads.map((t) => (t.thread_id === threadId ? { ...t, pinned: !!pinned } : t));
      return threads.find((t) => t.thread_id === threadId);
    },
    chat_thread_rename: ({ threadId, title }) => ((threads = threads.map((t) => (t.thread_id === threadId ? { ...t, title: String(title).trim() } : t))), true),
    chat_thread_delete: ({ threadId }) => ((threads = threads.filter((t) => t.thread_id !== threadId)), true),
    chat_thread_update: (a) =>
      new Promise((resolve) => {
        window.__releaseSave = () => {
          threads = threads.map((t) => (t.thread_id === a.threadId ? { ...t, title: String(a.title), style_id: String(a.styleId), system_prompt: String(a.systemPrompt) } : t));
          resolve(threads.find((t) => t.thread_id === a.threadId));
        };
      }),
    chat_read_context_file: ({ path }) => {
      const name = String(path).split("/").pop()!;
      if (name.endsWith(".png")) throw `${name} is not a text file.`;
      return { name, path, bytes: 1800, content: "notes ".repeat(300) };
    },
    llm_providers_list: () => [provider],
    llm_catalog_list: () => [],
    chat_thread_messages: () => [],
  };
  window.__VELLUMO_SHELL__ = {
    label: "main",
    async invoke(command, args) {
      window.__calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    },
    async shell(operation) {
      window.__calls.push([`shell:${operation}`, null]);
      if (operation === "dialog_open") return window.__dialogPaths;
      if (operation === "store_load") return {};
      return null;
    },
    listen: () => () => {},
  };
}

const chat = createChatController();
chat.start();
watchFileDrag((dragging) => chat.store.setState({ dragging }));

function ChatStandIn() {
  const state = useStore(chat.store);
  const activeId = useAppStore((s) => s.chatThreadId);
  const draft = useAppStore((s) => s.chatDraft);
  const narrow = useMediaQuery("(max-width: 900px)");
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [commandOpen, setCommandOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [titleEditing, setTitleEditing] = useState(false);
  const [titleDraft, setTitleDraft] = useState("");
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);

  // The stream's Escape: on the window, after every view, and only when no view claimed it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        chat.setPaletteQuery("");
        setCommandOpen((open) => !open);
      } else if (e.key === "Escape" && !escapeClaimed(e)) window.__stops++;
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const thread = state.threads?.find((t) => t.thread_id === activeId) ?? null;
  const provider = state.providers?.[0];
  const configured = !!provider;
  const modelLabel = provider ? `${provider.provider_id} — ${provider.model}` : "";
  const actions = useMemo(
    () =>
      chatActions(
        () => chat.newConversation(),
        () => setSettingsOpen(true),
        () => void chat.exportThread(),
        () => {
          const next = document.documentElement.dataset.theme === "dark" ? "light" : "dark";
          document.documentElement.dataset.theme = next;
          return next;
        },
        chat.notify,
      ),
    [],
  );
  const allHits: ChatThreadSearchHit[] = useMemo(() => (state.threads ?? []).map((t) => ({ thread: t, snippet: "", match_count: 0 })), [state.threads]);
  const closeCommand = useCallback(() => {
    setCommandOpen(false);
    chat.setPaletteQuery("");
  }, []);
  const pick = useCallback((id: string) => {
    chat.selectThread(id);
    setCommandOpen(false);
  }, []);
  // Once a thread is chosen, the rail shows one streaming and one failed reply elsewhere.
  const inFlight = useMemo<InFlight>(
    (): InFlight => {
      const none: InFlight = {};
      return activeId ? { r1: { threadId: "t2", error: null }, r2: { threadId: "t4", error: "cut" } } : none;
    },
    [activeId],
  );

  return (
    <div className="relative flex h-screen bg-base text-fg" style={{ fontFamily: "var(--font-ui)" }}>
      <RailDrawer
        narrow={narrow}
        drawerOpen={drawerOpen}
        onCloseDrawer={() => setDrawerOpen(false)}
        threads={state.threads}
        hits={state.railHits}
        query={state.railQuery}
        onQueryChange={chat.setRailQuery}
        activeId={activeId}
        inFlight={inFlight}
        providers={state.providers}
        providerId={state.providerId}
        confirmDelete={confirmDelete}
        collapsed={state.railCollapsed}
        onToggleCollapsed={() => chat.setRailCollapsed(!state.railCollapsed)}
        onSelect={(id) => (chat.selectThread(id), setConfirmDelete(null))}
        onNew={chat.newConversation}
        onDelete={(id) => (confirmDelete === id ? (setConfirmDelete(null), void chat.deleteThread(id)) : setConfirmDelete(id))}
        onPin={(id, pinned) => void chat.pinThread(id, pinned)}
        onRename={(id, title) => void chat.renameThread(id, title)}
        onOpenPalette={() => setCommandOpen(true)}
      />
      <main aria-label="Conversation" className="flex min-w-0 flex-1 flex-col">
        <ChatHeader
          narrow={narrow}
          thread={thread}
          messageCount={state.whole?.messages.length ?? null}
          styleName={styleName(thread?.style_id)}
          modelLabel={modelLabel}
          titleEditing={titleEditing}
          titleDraft={titleDraft}
          canCopy={drawnRows(state).length > 0}
          canExport={!!thread}
          onOpenRail={() => setDrawerOpen(true)}
          onTitleDraft={setTitleDraft}
          onBeginTitle={() => (setTitleDraft(thread?.title ?? ""), setTitleEditing(true))}
          onSaveTitle={() => {
            setTitleEditing(false);
            const title = thread && renamedTitle(titleDraft, thread.title);
            if (thread && title) void chat.renameThread(thread.thread_id, title);
          }}
          onCancelTitle={() => setTitleEditing(false)}
          onTogglePin={() => thread && void chat.pinThread(thread.thread_id, !thread.pinned)}
          onOpenSettings={() => setSettingsOpen(true)}
          onOpenCommand={() => setCommandOpen(true)}
          onCopyTranscript={() => void chat.copyTranscript()}
          onExport={() => void chat.exportThread()}
        />
        <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto p-6">
          {!configured && <SetupCard onReady={(id) => void chat.pickProvider(id).then(chat.reloadProviders)} notify={chat.notify} />}
        </div>
        {configured && (
          <Composer
            error={state.error}
            draft={draft}
            sending={state.sending}
            streaming={false}
            contextFiles={state.contextFiles}
            dragging={state.dragging}
            textareaRef={textareaRef}
            modelLabel={modelLabel}
            onChange={useAppStore.getState().setChatDraft}
            onSend={() => useAppStore.getState().setChatDraft("")}
            onStop={() => {}}
            onAddContext={() => void chat.pickContextFiles()}
            onRemoveContext={chat.removeContextFile}
          />
        )}
        <Toast text={state.toast} />
      </main>
      <ChatDialogs
        commandOpen={commandOpen}
        paletteQuery={state.paletteQuery}
        paletteHits={state.paletteHits}
        paletteThreads={state.paletteQuery.trim() ? (state.paletteHits ?? []) : allHits}
        paletteActions={actions}
        onQueryChange={chat.setPaletteQuery}
        onPickThread={pick}
        onCloseCommand={closeCommand}
        settingsOpen={settingsOpen}
        thread={thread}
        onSaveThreadSettings={async (s) => {
          const saved = await chat.saveThreadSettings(activeId, s);
          if (saved.ok) setSettingsOpen(false);
          return saved;
        }}
        onCloseSettings={() => setSettingsOpen(false)}
      />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<ChatStandIn />);
