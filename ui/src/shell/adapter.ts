// The only code that touches the desktop program's page-side bridge. The desktop program injects
// `window.__VELLUMO_BRIDGE__` into its own top-level page only (a surface frame never sees it);
// without it the page runs in browser preview. Everything here looks the bridge up on every call.

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export type UpdateInfo = { version: string; body: string };

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = { title?: string; directory?: boolean; multiple?: boolean; filters?: DialogFilter[] };
export type SaveDialogOptions = { title?: string; defaultPath?: string; filters?: DialogFilter[] };

// What the desktop program provides. Commands travel on `invoke`; the shell's own operations on
// `shell`, so a command name can never collide with one of them.
export type DesktopBridge = {
  label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  shell(operation: ShellOperation, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
};

// The shell's operations, each with its argument object and its answer:
//   emit {event, payload} → null, to every window      window.destroy, window.start_dragging {} → null
//   store.get {file, key} → the value or null           store.set {file, key, value}, store.save {file} → null
//   clipboard.write_text {text} → null                  process.restart {} → does not answer
//   dialog.open {title?, directory?, multiple?, filters?} → a path, a list of paths, or null when cancelled
//   dialog.save {title?, defaultPath?, filters?} → a path or null
//   updater.check {} → {version, body} or null          updater.download_and_install {} → null once installed,
//     sending UpdaterEvent payloads as UPDATER_PROGRESS_EVENT to this window meanwhile
// Window focus and file drops arrive as WINDOW_FOCUS_EVENT (no payload) and FILE_DROP_EVENT ({paths}).
export type ShellOperation =
  | "emit"
  | "window.destroy"
  | "window.start_dragging"
  | "store.get"
  | "store.set"
  | "store.save"
  | "clipboard.write_text"
  | "dialog.open"
  | "dialog.save"
  | "updater.check"
  | "updater.download_and_install"
  | "process.restart";

// The attribute that marks where a press may drag the window.
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

// Events the shell sends to this window only.
export const WINDOW_FOCUS_EVENT = "vellumo-shell://window-focus";
export const FILE_DROP_EVENT = "vellumo-shell://file-drop";
export const UPDATER_PROGRESS_EVENT = "vellumo-shell://updater-progress";

declare global {
  interface Window {
    __VELLUMO_BRIDGE__?: DesktopBridge;
  }
}

export function desktopBridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VELLUMO_BRIDGE__;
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
export async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return requireBridge().invoke(command, args);
}

export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return requireBridge().listen(event, handler);
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  await requireBridge().shell("emit", { event, payload });
}

export function windowLabel(): string | undefined {
  return desktopBridge()?.label;
}

export async function destroyWindow(): Promise<void> {
  await requireBridge().shell("window.destroy", {});
}

export async function startDragging(): Promise<void> {
  await requireBridge().shell("window.start_dragging", {});
}

export function onWindowFocus(handler: () => void): Promise<() => void> {
  return listen(WINDOW_FOCUS_EVENT, () => handler());
}

export function onFileDrop(handler: (paths: string[]) => void): Promise<() => void> {
  return listen(FILE_DROP_EVENT, (payload) => {
    const paths = (payload as { paths?: unknown } | null)?.paths;
    if (Array.isArray(paths)) handler(paths.filter((p): p is string => typeof p === "string"));
  });
}

// The key-value store: one named file of the shell, loaded on first use by the shell itself.
export async function storeGet(file: string, key: string): Promise<unknown> {
  return requireBridge().shell("store.get", { file, key });
}

export async function storeSet(file: string, key: string, value: unknown): Promise<void> {
  await requireBridge().shell("store.set", { file, key, value });
}

export async function storeSave(file: string): Promise<void> {
  await requireBridge().shell("store.save", { file });
}

export async function writeClipboardText(text: string): Promise<void> {
  await requireBridge().shell("clipboard.write_text", { text });
}

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return (await requireBridge().shell("dialog.open", options)) as string | string[] | null;
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return (await requireBridge().shell("dialog.save", options)) as string | null;
}

export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const answer = (await requireBridge().shell("updater.check", {})) as UpdateInfo | null;
  return answer ?? null;
}

// Progress arrives as events while the download runs; the listener lives exactly that long.
export async function downloadAndInstallUpdate(onEvent: (event: UpdaterEvent) => void): Promise<void> {
  const bridge = requireBridge();
  const unlisten = await bridge.listen(UPDATER_PROGRESS_EVENT, (payload) => onEvent(payload as UpdaterEvent));
  try {
    await bridge.shell("updater.download_and_install", {});
  } finally {
    unlisten();
  }
}

export async function restartProcess(): Promise<void> {
  await requireBridge().shell("process.restart", {});
}
