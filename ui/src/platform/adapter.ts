// The only code that touches the desktop program's page-side bridge. The desktop program injects
// `window.__VELLUMO_SHELL__` into its own top-level page only (a surface frame never sees it);
// without it the page runs in browser preview. Everything here looks the bridge up on every call.
// The shell's key-value files are whole JSON objects, read and written whole.

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export type UpdateInfo = { version: string; body: string };

export type DragDropEvent = { type: "enter" | "over" | "leave" | "drop"; paths: string[] };

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = { title?: string; directory?: boolean; multiple?: boolean; filters?: DialogFilter[] };
export type SaveDialogOptions = { title?: string; defaultPath?: string; filters?: DialogFilter[] };

// What the desktop program provides. Commands travel on `invoke`; the shell's own operations on
// `shell`, so a command name can never collide with one of them.
export type DesktopBridge = {
  label: string;
  invoke(command: string, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  shell(operation: ShellOperation, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: { event: string; payload: unknown }) => void): () => void;
};

// `onNewest` may be called once, before the answer and never after it, with the newest rows of a
// long list answer (a thread's messages), so they can be shown while the rest is read.
export type InvokeOptions = { onNewest?: (rows: unknown) => void };

// The shell's operations, each with its argument object and its answer:
//   emit {event, payload} → null, to every window      window_close, window_start_dragging {} → null
//   store_load {path} → the file's object ({} when new)  store_save {path, data} → null
//   clipboard_write_text {text} → null                  restart {} → null, then the program restarts
//   set_theme {preference: "dark" | "light" | "system"} → null, GTK's own widgets follow it
//   dialog_open {title?, directory?, multiple?, filters?} → a path, a list of paths, or null when cancelled
//   dialog_save {title?, defaultPath?, filters?} → a path or null
//   update_check {} → {version, body} or null
//   update_download_and_install {version} → null once that version (the one offered) is
//     installed, sending UpdaterEvent payloads as UPDATER_PROGRESS_EVENT meanwhile
//   update_cancel {} → whether an install this window started was running; that install then
//     rejects
// Events to this window only: WINDOW_FOCUS_EVENT {focused} when the window gains or loses focus,
// FILE_DROP_EVENT {type, paths} while files from another program are dragged over it ("enter",
// then "over" on each move, paths empty) and when they leave ("leave") or are dropped ("drop",
// with the local paths).
export type ShellOperation =
  | "emit"
  | "window_close"
  | "window_start_dragging"
  | "store_load"
  | "store_save"
  | "clipboard_write_text"
  | "set_theme"
  | "dialog_open"
  | "dialog_save"
  | "update_check"
  | "update_download_and_install"
  | "update_cancel"
  | "restart";

// The attribute that marks where a press may drag the window.
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

// Events the shell sends to this window only.
export const WINDOW_FOCUS_EVENT = "vellumo-shell://window-focus";
export const FILE_DROP_EVENT = "vellumo-shell://file-drop";
export const UPDATER_PROGRESS_EVENT = "vellumo-shell://updater-progress";

declare global {
  interface Window {
    __VELLUMO_SHELL__?: DesktopBridge;
  }
}

export function desktopBridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VELLUMO_SHELL__;
}

export function isDesktop(): boolean {
  return desktopBridge() !== undefined;
}

function requireBridge(): DesktopBridge {
  const bridge = desktopBridge();
  if (!bridge) throw new Error("the desktop bridge is missing: this page runs in a browser preview");
  return bridge;
}

// Rejects with the command's error text, unchanged; a missing bridge rejects too (preference_set
// relies on that in browser preview).
export async function invoke(command: string, args: Record<string, unknown> = {}, options?: InvokeOptions): Promise<unknown> {
  return requireBridge().invoke(command, args, ...(options ? [options] : []));
}

export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return requireBridge().listen(event, (message) => handler(message?.payload ?? null));
}

// What carries commands and events: this bridge, or in a browser preview the page's stand-in
// for it (api/previewAdapter), chosen once in api/wire.
export type CommandAdapter = {
  // Answers the command, or rejects with its failure text unchanged.
  invoke(command: string, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
};

export const desktopAdapter: CommandAdapter = { invoke, listen };

export async function emit(event: string, payload: unknown = null): Promise<void> {
  await requireBridge().shell("emit", { event, payload });
}

export function windowLabel(): string | undefined {
  return desktopBridge()?.label;
}

export async function destroyWindow(): Promise<void> {
  await requireBridge().shell("window_close", {});
}

export async function startDragging(): Promise<void> {
  await requireBridge().shell("window_start_dragging", {});
}

export function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  return listen(WINDOW_FOCUS_EVENT, (payload) => {
    const focused = (payload as { focused?: unknown } | null)?.focused;
    if (typeof focused === "boolean") handler(focused);
  });
}

// Only the moments the window gains focus.
export function onWindowFocus(handler: () => void): Promise<() => void> {
  return onFocusChanged((focused) => {
    if (focused) handler();
  });
}

// Only the drop itself, with its paths.
export function onFileDrop(handler: (paths: string[]) => void): Promise<() => void> {
  return onDragDropEvent((event) => {
    if (event.type === "drop") handler(event.paths);
  });
}

const DRAG_DROP_TYPES = new Set(["enter", "over", "leave", "drop"]);

export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<() => void> {
  return listen(FILE_DROP_EVENT, (payload) => {
    const { type, paths } = (payload ?? {}) as { type?: unknown; paths?: unknown };
    if (typeof type !== "string" || !DRAG_DROP_TYPES.has(type)) return;
    const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
    handler({ type: type as DragDropEvent["type"], paths: list });
  });
}

// The key-value store. Any window may write a file, so none keeps a copy of it: each read loads
// the file as the last save of any window left it, and each write sets its key in the file as it
// stands and saves it whole. Every window's operations on one file take its lock in turn, so
// two writes of different keys both land, from one window or from two.
function locked<T>(file: string, operation: () => Promise<T>): Promise<T> {
  return navigator.locks.request(`vellumo-store:${file}`, operation);
}

async function loadStoreFile(file: string): Promise<Record<string, unknown>> {
  const data = await requireBridge().shell("store_load", { path: file });
  return typeof data === "object" && data !== null && !Array.isArray(data) ? { ...data } : {};
}

export function storeGet(file: string, key: string): Promise<unknown> {
  return locked(file, async () => (await loadStoreFile(file))[key] ?? null);
}

export function storeSet(file: string, key: string, value: unknown): Promise<void> {
  return locked(file, async () => {
    const data = await loadStoreFile(file);
    data[key] = value;
    await requireBridge().shell("store_save", { path: file, data });
  });
}

export async function writeClipboardText(text: string): Promise<void> {
  await requireBridge().shell("clipboard_write_text", { text });
}

export async function setShellTheme(preference: "dark" | "light" | "system"): Promise<void> {
  await requireBridge().shell("set_theme", { preference });
}

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return (await requireBridge().shell("dialog_open", options)) as string | string[] | null;
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return (await requireBridge().shell("dialog_save", options)) as string | null;
}

export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const answer = (await requireBridge().shell("update_check", {})) as UpdateInfo | null;
  return answer ?? null;
}

// Installs the version the person was shown, never a newer one the site offers meanwhile.
// Progress arrives as events while the download runs; the listener lives exactly that long.
export async function downloadAndInstallUpdate(version: string, onEvent: (event: UpdaterEvent) => void): Promise<void> {
  const bridge = requireBridge();
  const unlisten = bridge.listen(UPDATER_PROGRESS_EVENT, (message) => onEvent(message.payload as UpdaterEvent));
  try {
    await bridge.shell("update_download_and_install", { version });
  } finally {
    unlisten();
  }
}

export async function cancelUpdate(): Promise<void> {
  await requireBridge().shell("update_cancel", {});
}

export async function restartProcess(): Promise<void> {
  await requireBridge().shell("restart", {});
}
