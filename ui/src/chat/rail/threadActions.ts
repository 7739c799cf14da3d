// What the rail and the header do to threads through the command client: pin, rename, the
// two-click delete and export. The controller hands in its list setter, banner and notice.

import { commandClient } from "../../api/commandClient";
import type { ChatThreadView } from "../../api/views";
import { isDesktop, saveDialog } from "../../shell/adapter";
import { exportFileName } from "../conversation";
import { renamedTitle } from "../header/titles";
import { errorText } from "./useThreadSearch";

type ThreadList = ChatThreadView[] | null;

export interface ThreadAccess {
  setThreads: (update: (threads: ThreadList) => ThreadList) => void;
  setError: (text: string | null) => void;
  notify: (text: string) => void;
}

function replaceThread(view: ChatThreadView) {
  return (threads: ThreadList) => threads && threads.map((t) => (t.thread_id === view.thread_id ? view : t));
}

export async function pinThread(access: ThreadAccess, threadId: string, pinned: boolean): Promise<void> {
  try {
    const view = await commandClient.chat_thread_pin(threadId, pinned);
    access.setThreads(replaceThread(view));
    access.notify(view.pinned ? "Pinned to the top" : "Unpinned");
  } catch (e) {
    access.setError(errorText(e));
  }
}

// Sends nothing for a blank title; the list shows the trimmed title once the rename is stored.
export async function renameThread(access: ThreadAccess, threadId: string, title: string): Promise<void> {
  const trimmed = title.trim();
  if (!trimmed) return;
  try {
    await commandClient.chat_thread_rename(threadId, title);
    access.setThreads((threads) => threads && threads.map((t) => (t.thread_id === threadId ? { ...t, title: trimmed } : t)));
  } catch (e) {
    access.setError(errorText(e));
  }
}

// The header's title edit: a rename only when the draft says something new.
export async function saveTitle(access: ThreadAccess, thread: ChatThreadView | null, draft: string): Promise<void> {
  const title = thread ? renamedTitle(draft, thread.title) : null;
  if (thread && title) await renameThread(access, thread.thread_id, title);
}

export interface DeleteStep {
  confirmDelete: string | null;
  setConfirmDelete: (threadId: string | null) => void;
  activeId: string | null;
  clearActive: () => void;
  reloadThreads: () => Promise<void> | void;
}

// The first click on a thread's delete button marks it; a second click on the same thread deletes.
export async function deleteClick(access: ThreadAccess, step: DeleteStep, threadId: string): Promise<void> {
  if (step.confirmDelete !== threadId) {
    step.setConfirmDelete(threadId);
    return;
  }
  step.setConfirmDelete(null);
  try {
    await commandClient.chat_thread_delete(threadId);
    if (step.activeId === threadId) step.clearActive();
    await step.reloadThreads();
  } catch (e) {
    access.setError(errorText(e));
  }
}

export async function exportThread(access: ThreadAccess, thread: ChatThreadView | null): Promise<void> {
  if (!thread || !isDesktop()) return;
  try {
    const path = await saveDialog({ defaultPath: exportFileName(thread.title), filters: [{ name: "Markdown", extensions: ["md"] }] });
    if (!path) return;
    const written = await commandClient.chat_thread_export(thread.thread_id, path);
    access.notify(`Exported to ${written}`);
  } catch (e) {
    access.setError(errorText(e));
  }
}
