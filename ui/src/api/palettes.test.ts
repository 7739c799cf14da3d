// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { resetPaletteSync, startPaletteSync } from "./palettes";
import { builtinPalette } from "./previewAdapter";
import { resetCommandAdapter } from "./wire";
import { resetPaletteModule } from "../theme/paletteStyles";
import { initTheme } from "../theme/themePreference";
import { installFakeBridge } from "../test/fakeBridge";

const root = document.documentElement;

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VELLUMO_SHELL__;
  localStorage.clear();
  resetPaletteModule();
  resetPaletteSync();
  resetCommandAdapter();
  root.removeAttribute("style");
});

describe("palette sync", () => {
  test("every palette-changed event loads the active palette; a failed load keeps the current one", async () => {
    vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
    initTheme();
    let active = { ...builtinPalette, palette_id: "ocean", tokens: { ...builtinPalette.tokens, accent: "#3b82c4" } };
    const fake = installFakeBridge("main", { palette_active: () => active });
    startPaletteSync();
    await vi.waitFor(() => expect(root.getAttribute("data-palette")).toBe("ocean"), { timeout: 10_000 });
    active = { ...active, palette_id: "sand" };
    fake.fire("vellumo://palette-changed");
    await vi.waitFor(() => expect(root.getAttribute("data-palette")).toBe("sand"), { timeout: 10_000 });
    fake.answers.palette_active = () => Promise.reject("core store error");
    fake.fire("vellumo://palette-changed");
    await new Promise((r) => setTimeout(r, 0));
    expect(root.getAttribute("data-palette")).toBe("sand");
  });
});
