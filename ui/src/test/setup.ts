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
import { resetStoreFiles } from "../platform/adapter";
import { chatController } from "../chat/controller/chatController";
import { initialChatState } from "../chat/controller/chatBase";

// Waits end on what the page shows, not on a clock; a loaded machine just makes them longer.
configure({ asyncUtilTimeout: 10_000 });

// Each test starts as a fresh page: no bridge, empty storage, and the once-per-page guards unset.
afterEach(() => {
  cleanup();
  delete (window as { __VELLUMO_SHELL__?: unknown }).__VELLUMO_SHELL__;
  localStorage.clear();
  resetPreviewSlots();
  resetCommandAdapter();
  resetPaletteModule();
  resetPaletteSync();
  resetUpdateCheck();
  resetZoom();
  resetStoreFiles();
  chatController.dispose();
  chatController.store.setState(initialChatState());
  useAppStore.setState({ surface: "chat", chatThreadId: null, chatDraft: "" });
  document.documentElement.removeAttribute("style");
});
