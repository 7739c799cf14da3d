import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetPreviewSlots } from "../api/previewAdapter";
import { resetCommandAdapter } from "../api/wire";
import { resetPaletteModule } from "../theme/paletteStyles";
import { resetPaletteSync } from "../api/palettes";
import { resetUpdateCheck } from "../shell/UpdateDialog";
import { resetZoom } from "../platform/uiPrefs";
import { useAppStore } from "../platform/appStore";
import { chatController } from "../chat/controller/chatController";
import { initialChatState } from "../chat/controller/chatBase";
import { installWebLocks } from "./webLocks";

// Waits end on what the page shows, not on a clock; a loaded machine just makes them longer.
configure({ asyncUtilTimeout: 10_000 });

installWebLocks();

// Each test starts as a fresh page: no bridge, empty storage, no locks held, and the once-per-page
// guards unset.
afterEach(() => {
  installWebLocks();
  cleanup();
  delete (window as { __VELLUMO_SHELL__?: unknown }).__VELLUMO_SHELL__;
  localStorage.clear();
  resetPreviewSlots();
  resetCommandAdapter();
  resetPaletteModule();
  resetPaletteSync();
  resetUpdateCheck();
  resetZoom();
  chatController.dispose();
  chatController.store.setState(initialChatState());
  useAppStore.setState({ surface: "chat", chatThreadId: null, chatDraft: "" });
  document.documentElement.removeAttribute("style");
});
