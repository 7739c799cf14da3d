// The Chat tab: the rail, header, transcript, composer and overlays wired to the window's chat
// controller. Only view state lives here (open overlays, edits, the drawer); everything that must
// survive a switch to a surface tab lives in the controller.
import { useEffect, useRef, useState } from "react";
import type { ChatMessageView, ChatThreadSearchHit } from "../api/views";
import { isDesktop } from "../platform/adapter";
import { useAppStore } from "../platform/appStore";
import { useMediaQuery } from "../platform/useMediaQuery";
import { toggleTheme } from "../theme/themePreference";
import { shortcutFor } from "./conversation";
import { styleFor } from "./systemPrompt";
import { drawnRows } from "./controller/chatText";
import { useChat, useChatController, useChatDerived } from "./controller/useChat";
import { Composer } from "./composer/Composer";
import { ChatHeader } from "./header/ChatHeader";
import { Toast } from "./header/toast";
import { chatActions } from "./palette/chatActions";
import { ConversationRail, RailDrawer } from "./rail/ConversationRail";
import { ChatDialogs } from "./settings/ChatDialogs";
import { SetupCard } from "./setup/SetupCard";
import { ThreadReadFailed } from "./ThreadReadFailed";
import { Transcript } from "./transcript/Transcript";

export const NARROW_QUERY = "(max-width: 900px)";

const nextFrame = (f: () => void) => requestAnimationFrame(() => f());

export function ChatTab() {
  const chat = useChatController();
  const derived = useChatDerived();
  const { activeId, thread, modelLabel, configured, streaming, live } = derived;
  const threads = useChat((s) => s.threads);
  const messages = useChat(drawnRows);
  const storedCount = useChat((s) => s.whole?.messages.length ?? null);
  const readError = useChat((s) => s.readError);
  const inFlight = useChat((s) => s.inFlight);
  const streamed = useChat((s) => s.streamed);
  const sending = useChat((s) => s.sending);
  const error = useChat((s) => s.error);
  const toast = useChat((s) => s.toast);
  const providers = useChat((s) => s.providers);
  const chatProviderId = useChat((s) => s.providerId);
  const railCollapsed = useChat((s) => s.railCollapsed);
  const railQuery = useChat((s) => s.railQuery);
  const railHits = useChat((s) => s.railHits);
  const paletteQuery = useChat((s) => s.paletteQuery);
  const paletteHits = useChat((s) => s.paletteHits);
  const contextFiles = useChat((s) => s.contextFiles);
  const dragging = useChat((s) => s.dragging);
  const draft = useAppStore((s) => s.chatDraft);
  const setDraft = useAppStore((s) => s.setChatDraft);

  const narrow = useMediaQuery(NARROW_QUERY);
  const [commandOpen, setCommandOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [titleEditing, setTitleEditing] = useState(false);
  const [titleDraft, setTitleDraft] = useState("");
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const overlaysOpen = commandOpen || (settingsOpen && thread !== null);

  const focusComposer = () => nextFrame(() => textareaRef.current?.focus());
  useEffect(() => {
    chat.start();
    chat.setFocusDraftEnd(() => {
      const box = textareaRef.current;
      if (!box) return;
      box.focus();
      box.setSelectionRange(box.value.length, box.value.length);
      box.scrollTop = box.scrollHeight;
    });
  }, [chat]);

  const closeViews = () => {
    setConfirmDelete(null);
    setSettingsOpen(false);
    setEditingId(null);
    setTitleEditing(false);
    setDrawerOpen(false);
  };
  const selectThread = (id: string) => {
    closeViews();
    chat.selectThread(id);
  };
  const newConversation = () => {
    closeViews();
    chat.newConversation();
    focusComposer();
  };
  const toggleRail = () => (narrow ? setDrawerOpen((open) => !open) : chat.setRailCollapsed(!railCollapsed));
  const openPalette = () => {
    chat.setPaletteQuery("");
    setCommandOpen(true);
  };
  const closePalette = () => {
    setCommandOpen(false);
    chat.setPaletteQuery("");
    focusComposer();
  };

  // Window-wide keys. Escape and ⌘. stop the reply only when no view already used the key.
  const keys = useRef({ overlaysOpen, streaming, toggleRail, newConversation, openPalette, commandOpen });
  keys.current = { overlaysOpen, streaming, toggleRail, newConversation, openPalette, commandOpen };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keys.current;
      const shortcut = shortcutFor(e);
      if (shortcut === "command-palette") {
        e.preventDefault();
        if (k.commandOpen) setCommandOpen(false);
        else k.openPalette();
        return;
      }
      if (shortcut && !k.overlaysOpen) {
        e.preventDefault();
        if (shortcut === "new-chat") k.newConversation();
        else k.toggleRail();
        return;
      }
      const stopKey = e.key === "Escape" || (e.key === "." && (e.metaKey || e.ctrlKey));
      if (stopKey && !e.defaultPrevented && k.streaming && !k.overlaysOpen) {
        e.preventDefault();
        void chat.stopStream();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [chat]);

  const deleteThread = (id: string) => {
    if (confirmDelete !== id) return setConfirmDelete(id);
    setConfirmDelete(null);
    void chat.deleteThread(id);
  };

  const saveTitle = () => {
    setTitleEditing(false);
    const title = titleDraft.trim();
    if (thread && title && title !== thread.title) void chat.renameThread(thread.thread_id, title);
  };

  const paletteThreads: ChatThreadSearchHit[] = paletteQuery.trim()
    ? (paletteHits ?? [])
    : (threads ?? []).map((t) => ({ thread: t, snippet: "", match_count: 0 }));
  const actions = chatActions(newConversation, () => setSettingsOpen(true), () => void chat.exportThread(), toggleTheme, chat.notify);

  const rail = {
    narrow,
    drawerOpen,
    onCloseDrawer: () => setDrawerOpen(false),
    threads,
    hits: railHits,
    query: railQuery,
    onQueryChange: chat.setRailQuery,
    activeId,
    inFlight,
    providers,
    providerId: chatProviderId,
    confirmDelete,
    collapsed: railCollapsed && !narrow,
    onToggleCollapsed: toggleRail,
    onSelect: selectThread,
    onNew: newConversation,
    onDelete: deleteThread,
    onPin: (id: string, pinned: boolean) => void chat.pinThread(id, pinned),
    onRename: (id: string, title: string) => void chat.renameThread(id, title),
    onOpenPalette: openPalette,
  };

  const setup = (
    <SetupCard
      notify={chat.notify}
      onReady={(id) => {
        void chat.pickProvider(id);
        void chat.reloadProviders();
      }}
    />
  );

  return (
    <div data-testid="chat-screen" className="relative flex h-full min-h-0 bg-base">
      {narrow ? <RailDrawer {...rail} /> : <ConversationRail {...rail} />}
      <section aria-label="Conversation" className="flex min-w-0 flex-1 flex-col">
        <ChatHeader
          narrow={narrow}
          thread={thread}
          messageCount={storedCount}
          styleName={styleFor(thread?.style_id).name}
          modelLabel={modelLabel}
          titleEditing={titleEditing}
          titleDraft={titleDraft}
          canCopy={messages.length > 0}
          canExport={isDesktop() && thread !== null}
          onOpenRail={() => setDrawerOpen(true)}
          onTitleDraft={setTitleDraft}
          onBeginTitle={() => {
            if (!thread) return;
            setTitleDraft(thread.title);
            setTitleEditing(true);
          }}
          onSaveTitle={saveTitle}
          onCancelTitle={() => setTitleEditing(false)}
          onTogglePin={() => thread && void chat.pinThread(thread.thread_id, !thread.pinned)}
          onOpenSettings={() => setSettingsOpen(true)}
          onOpenCommand={openPalette}
          onCopyTranscript={() => void chat.copyTranscript()}
          onExport={() => void chat.exportThread()}
        />
        {readError !== null && <ThreadReadFailed error={readError} onReadAgain={() => void chat.readAgain()} />}
        {readError !== null && messages.length === 0 && live.length === 0 ? (
          // Nothing of the thread arrived: it is not empty, so no greeting stands in for it.
          <div className="min-h-0 flex-1" />
        ) : (
          <Transcript
            messages={messages}
            live={live}
            streamed={streamed}
            modelLabel={modelLabel}
            conversationId={activeId}
            busy={sending || streaming}
            editingId={editingId}
            configured={configured}
            setup={setup}
            onRetry={chat.retryMessage}
            onRetryLive={chat.retryLive}
            onBeginEdit={(m: ChatMessageView) => setEditingId(m.message_id)}
            onCancelEdit={() => setEditingId(null)}
            onSubmitEdit={(m, text) => {
              setEditingId(null);
              chat.submitEdit(m, text);
            }}
            onOpenLink={(url) => void chat.openExternal(url)}
            onVellumoUIAction={chat.handleVellumoUIAction}
          />
        )}
        {configured && (
          <Composer
            error={error}
            draft={draft}
            sending={sending}
            streaming={streaming}
            contextFiles={contextFiles}
            dragging={dragging}
            textareaRef={textareaRef}
            modelLabel={modelLabel}
            onChange={setDraft}
            onSend={() => void chat.send()}
            onStop={() => void chat.stopStream()}
            onAddContext={() => void chat.pickContextFiles()}
            onRemoveContext={chat.removeContextFile}
          />
        )}
      </section>
      <ChatDialogs
        commandOpen={commandOpen}
        paletteQuery={paletteQuery}
        paletteHits={paletteHits}
        paletteThreads={paletteThreads}
        paletteActions={actions}
        onQueryChange={chat.setPaletteQuery}
        onPickThread={(id) => {
          setCommandOpen(false);
          chat.setPaletteQuery("");
          selectThread(id);
        }}
        onCloseCommand={closePalette}
        settingsOpen={settingsOpen}
        thread={thread}
        onSaveThreadSettings={async (settings) => {
          const saved = await chat.saveThreadSettings(activeId, settings);
          if (saved.ok) setSettingsOpen(false);
          return saved;
        }}
        onCloseSettings={() => setSettingsOpen(false)}
      />
      <Toast text={toast} />
    </div>
  );
}
