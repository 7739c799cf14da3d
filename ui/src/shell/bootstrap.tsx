// The start sequence: theme (the page's, then GTK's around it), zoom, palette sync, window
// activity, render; none waits for another.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initTheme } from "../theme/themePreference";
import { startPaletteSync } from "../api/palettes";
import { loadZoom } from "../platform/uiPrefs";
import { followThemeInShell } from "./shellTheme";
import { AppRoot } from "./AppRoot";
import { followWindowActivity } from "./windowActivity";
import { startBreathing } from "../chat/transcript/breathing";

export function bootstrap(root: HTMLElement): void {
  initTheme();
  followThemeInShell();
  void loadZoom();
  startPaletteSync();
  followWindowActivity(startBreathing().setIdle);
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
