// Shortcut hints name the modifier the platform's own menus use: ⌘ on macOS, Ctrl elsewhere.
// The key handlers accept either modifier everywhere; only the text differs.

function isMac(): boolean {
  return typeof navigator !== "undefined" && /mac/i.test(navigator.platform ?? "");
}

// The hint for the modifier held with `key`: "⌘K" on macOS, "Ctrl+K" elsewhere.
export function shortcut(key: string): string {
  return isMac() ? `⌘${key}` : `Ctrl+${key}`;
}
