// The page's own settings file "ui-prefs.json" in the shell's key-value store, and the page zoom.
// Outside the desktop program nothing is read or written; every failure is swallowed.
import { readStorage, writeStorage } from "../lib/storage";
import { isDesktop, storeGet, storeSet } from "./adapter";

const FILE = "ui-prefs.json";
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
// The zoom mirrored in page-local storage, for the first-paint script in index.html: the store
// answers only after the window's first frame has been drawn.
export const ZOOM_KEY = "vellumo.zoom";

let zoom = 100;

async function read(key: string): Promise<unknown> {
  if (!isDesktop()) return null;
  try {
    return await storeGet(FILE, key);
  } catch {
    return null;
  }
}

async function write(key: string, value: unknown): Promise<void> {
  if (!isDesktop()) return;
  try {
    await storeSet(FILE, key, value);
  } catch {
    // last write wins anyway; a lost one only costs the next start its value
  }
}

export function currentZoom(): number {
  return zoom;
}

export function setZoom(value: number): number {
  zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));
  document.documentElement.style.setProperty("zoom", String(zoom / 100));
  if (isDesktop()) writeStorage(ZOOM_KEY, String(zoom));
  void write("uiZoom", zoom);
  return zoom;
}

export function stepZoom(step: number): number {
  return setZoom(zoom + step);
}

// A stored value out of range or of the wrong type leaves the page at 100 %, and undoes a
// mirrored zoom the first frame was drawn at: the store holds the zoom, the mirror only follows.
export async function loadZoom(): Promise<void> {
  const stored = await read("uiZoom");
  if (typeof stored === "number" && stored >= ZOOM_MIN && stored <= ZOOM_MAX) {
    setZoom(stored);
  } else if (readStorage(ZOOM_KEY) !== null) {
    zoom = 100;
    document.documentElement.style.removeProperty("zoom");
    writeStorage(ZOOM_KEY, "100");
  }
}

export async function readChatProviderId(): Promise<string | null> {
  const stored = await read("chatProviderId");
  return typeof stored === "string" && stored.trim() !== "" ? stored : null;
}

export function writeChatProviderId(id: string | null): Promise<void> {
  return write("chatProviderId", id);
}

export async function readChatRailCollapsed(): Promise<boolean> {
  return (await read("chatRailCollapsed")) === true;
}

export function writeChatRailCollapsed(collapsed: boolean): Promise<void> {
  return write("chatRailCollapsed", collapsed);
}

export const uiPrefs = {
  loadZoom,
  setZoom,
  stepZoom,
  currentZoom,
  readChatProviderId,
  writeChatProviderId,
  readChatRailCollapsed,
  writeChatRailCollapsed,
};

// Test seam.
export function resetZoom(): void {
  zoom = 100;
}
