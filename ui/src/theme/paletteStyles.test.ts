// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { applyPalette, PALETTE_CACHE_KEY, readCachedPalette, resetPaletteModule, startPalettePainting } from "./paletteStyles";
import { initTheme, setThemePreference, toggleTheme } from "./themePreference";
import { builtinTokens } from "./tokens";

const root = document.documentElement;

afterEach(() => {
  vi.unstubAllGlobals();
    localStorage.clear();
  resetPaletteModule();
  root.removeAttribute("style");
});

function systemTheme(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: light,
    addEventListener: (_: string, h: () => void) => listeners.add(h),
    removeEventListener: (_: string, h: () => void) => listeners.delete(h),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    change(next: boolean) {
      query.matches = next;
      listeners.forEach((h) => h());
    },
  };
}

describe("palette cache", () => {
  test("an entry lacking accent is ignored; upper-case colours are applied in lower case", () => {
    localStorage.setItem(PALETTE_CACHE_KEY, JSON.stringify({ palette_id: "x", tokens: { base: "#000000" } }));
    expect(readCachedPalette()).toBeUndefined();
    localStorage.setItem(PALETTE_CACHE_KEY, JSON.stringify({ palette_id: 7, tokens: { base: "#ABCDEF", accent: "#C77D4C" } }));
    expect(readCachedPalette()).toEqual({ palette_id: "unknown", tokens: { base: "#abcdef", accent: "#c77d4c" } });
    localStorage.setItem(PALETTE_CACHE_KEY, "{not json");
    expect(readCachedPalette()).toBeUndefined();
  });

  test("applying writes the cache and the variables; a later palette never removes a variable", () => {
    systemTheme(false);
    initTheme();
    applyPalette({ palette_id: "a", tokens: { base: "#101010", accent: "#c77d4c", text: "#eeeeee" } });
    applyPalette({ palette_id: "b", tokens: { base: "#202020", accent: "#c77d4c" } });
    expect(root.style.getPropertyValue("--color-base")).toBe("#202020");
    expect(root.style.getPropertyValue("--color-text")).toBe("#eeeeee");
    expect(root.getAttribute("data-palette")).toBe("b");
    expect(JSON.parse(localStorage.getItem(PALETTE_CACHE_KEY)!).palette_id).toBe("b");
  });
});

describe("theme", () => {
  test("system while the system is light: light, and a system change re-derives without a click", () => {
    const system = systemTheme(true);
    initTheme();
    applyPalette({ palette_id: "vellumo", tokens: builtinTokens });
    startPalettePainting();
    setThemePreference("system");
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.getAttribute("data-theme-preference")).toBe("system");
    expect(root.getAttribute("data-palette-theme")).toBe("light");
    expect(root.style.getPropertyValue("--color-accent")).toBe("#98613d");
    system.change(false);
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.style.getPropertyValue("--color-accent")).toBe("#c77d4c");
  });

  test("toggling from system with a dark system stores light", () => {
    systemTheme(false);
    localStorage.setItem("vellumo.theme", "system");
    expect(initTheme()).toBe("dark");
    toggleTheme();
    expect(localStorage.getItem("vellumo.theme")).toBe("light");
  });

  test("an unknown stored theme, or a throwing storage, reads as dark", () => {
    systemTheme(true);
    localStorage.setItem("vellumo.theme", "sepia");
    expect(initTheme()).toBe("dark");
    vi.stubGlobal("localStorage", { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } });
    expect(initTheme()).toBe("dark");
    expect(() => setThemePreference("light")).not.toThrow();
  });
});
