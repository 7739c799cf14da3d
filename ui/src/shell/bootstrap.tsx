// The start sequence: theme (the page's, then GTK's around it), zoom, palette sync, window
// activity, render; none waits for another. The main window takes over the first frame the build
// put into the page (shell/firstFrame) where the first-paint script showed it; any other window
// clears it and renders its own.
import { StrictMode } from "react";
import { createRoot, hydrateRoot, type Root } from "react-dom/client";
import { initTheme } from "../theme/themePreference";
import { startPaletteSync } from "../api/palettes";
import { loadZoom } from "../platform/uiPrefs";
import { followThemeInShell } from "./shellTheme";
import { AppRoot } from "./AppRoot";
import { followWindowActivity } from "./windowActivity";
import { startBreathing } from "../chat/transcript/breathing";

// On #root: it holds the built first frame. On <html>, "shown": the first-paint script found the
// frame to be this window's first render (index.html), and the stylesheet shows it.
export const FIRST_FRAME_ATTRIBUTE = "data-first-frame";

export function App() {
  return (
    <StrictMode>
      <AppRoot />
    </StrictMode>
  );
}

export function bootstrap(root: HTMLElement): Root {
  initTheme();
  followThemeInShell();
  void loadZoom();
  startPaletteSync();
  followWindowActivity(startBreathing().setIdle);
  if (firstFrameShown(root)) return hydrateRoot(root, <App />);
  root.removeAttribute(FIRST_FRAME_ATTRIBUTE);
  root.replaceChildren();
  const app = createRoot(root);
  app.render(<App />);
  return app;
}

function firstFrameShown(root: HTMLElement): boolean {
  return root.hasAttribute(FIRST_FRAME_ATTRIBUTE) && document.documentElement.getAttribute(FIRST_FRAME_ATTRIBUTE) === "shown";
}
