import { act } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { hydrateRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";
import { inlineScripts } from "../../csp";
import { NARROW_QUERY } from "../chat/ChatTab";
import { installFakeBridge } from "../test/fakeBridge";
import { App, bootstrap, FIRST_FRAME_ATTRIBUTE } from "./bootstrap";
import { firstFrame } from "./firstFrame";
import { currentDestination } from "./settingsDestinations";
import { initTheme, THEME_KEY } from "../theme/themePreference";
import { ZOOM_KEY } from "../platform/uiPrefs";

// The build renders in Node, where nothing a render reads exists: no bridge, no stored theme, no
// media queries, no platform name. A fresh page here reads the same: nothing installed yet.
const builtFrame = () => firstFrame();

function pageRoot(frame: string): HTMLElement {
  const root = document.createElement("div");
  root.id = "root";
  root.setAttribute(FIRST_FRAME_ATTRIBUTE, "");
  root.innerHTML = frame;
  document.body.append(root);
  return root;
}

let mounted: { app: Root; root: HTMLElement } | undefined;

afterEach(() => {
  act(() => mounted?.app.unmount());
  mounted?.root.remove();
  mounted = undefined;
  vi.unstubAllGlobals();
  for (const name of [FIRST_FRAME_ATTRIBUTE, "data-theme", "data-theme-preference", "data-palette", "style"]) document.documentElement.removeAttribute(name);
});

const basics = {
  surfaces_list: { trust: "", install_dir: "", surfaces: [] },
  session_report: null,
  palette_list: [],
  palette_active: null,
  preference_list: [],
  llm_providers_list: [],
  llm_catalog_list: [],
};

describe("the built first frame", () => {
  test("holds the main window without React's image preloads ahead of it", () => {
    const frame = document.createElement("template");
    frame.innerHTML = builtFrame();
    expect(frame.content.firstChild?.nodeName).toBe("DIV");
    expect(frame.content.querySelector('[role="tab"]')?.textContent).toBe("Chat");
    expect(frame.content.querySelector("link")).toBeNull();
  });

  // A frame that differs from the page's first render is thrown away and drawn again, and React
  // reports it; a Mac's shortcut hints differ, which is why the first-paint script hides it there.
  test.each([
    { window: "browser preview", label: null, theme: null, platform: "Linux x86_64", differs: false },
    { window: "the desktop program's main window", label: "main", theme: null, platform: "Linux x86_64", differs: false },
    { window: "a stored light theme", label: "main", theme: "light", platform: "Linux x86_64", differs: false },
    { window: "a Mac", label: null, theme: null, platform: "MacIntel", differs: true },
  ])("hydrating it in $window reports a difference: $differs", async ({ label, theme, platform, differs }) => {
    const frame = builtFrame();
    if (label) installFakeBridge(label, basics);
    if (theme) localStorage.setItem(THEME_KEY, theme);
    vi.stubGlobal("navigator", { ...navigator, platform });
    const root = pageRoot(frame);
    const tab = root.querySelector('[role="tab"]');
    const errors: unknown[] = [];
    // A differing attribute is no error: React keeps the frame's and only says so on the console.
    const logged = vi.spyOn(console, "error");
    await act(async () => {
      mounted = { root, app: hydrateRoot(root, <App />, { onRecoverableError: (error) => errors.push(error) }) };
    });
    const mismatches = logged.mock.calls.filter((call) => /hydrat/i.test(call.map(String).join(" ")));
    logged.mockRestore();
    expect(errors.length + mismatches.length > 0).toBe(differs);
    // Kept, not drawn again, so a press made before the script ran lands on the same button.
    expect(root.querySelector('[role="tab"]') === tab).toBe(!differs);
  });
});

describe("bootstrap", () => {
  test("hydrates the frame the first-paint script showed, keeping its elements", async () => {
    const root = pageRoot(builtFrame());
    document.documentElement.setAttribute(FIRST_FRAME_ATTRIBUTE, "shown");
    const tab = root.querySelector('[role="tab"]');
    await act(async () => {
      mounted = { root, app: bootstrap(root) };
    });
    expect(root.querySelector('[role="tab"]')).toBe(tab);
    expect(root).toHaveAttribute(FIRST_FRAME_ATTRIBUTE);
  });

  test("clears a frame the script left hidden and renders its own window", async () => {
    installFakeBridge("window-settings-preferences", basics);
    const root = pageRoot(builtFrame());
    await act(async () => {
      mounted = { root, app: bootstrap(root) };
    });
    expect(root).not.toHaveAttribute(FIRST_FRAME_ATTRIBUTE);
    expect(root.querySelector('[role="tab"]')).toBeNull();
    expect(root.querySelector('[data-testid="chat-screen"]')).toBeNull();
  });
});

describe("the first-paint script", () => {
  const [script] = inlineScripts(readFileSync(join(__dirname, "../../index.html"), "utf8"));

  // Shown only where the frame is the first render; a window the router sends elsewhere never
  // sees it.
  test.each([
    { window: "browser preview", label: null, narrow: false, platform: "Linux x86_64", shown: true },
    { window: "the main window", label: "main", narrow: false, platform: "Linux x86_64", shown: true },
    { window: "a narrow main window", label: "main", narrow: true, platform: "Linux x86_64", shown: false },
    { window: "a Mac", label: "main", narrow: false, platform: "MacIntel", shown: false },
    { window: "a settings window", label: "window-settings-model", narrow: false, platform: "Linux x86_64", shown: false },
    { window: "an unknown settings label", label: "window-settings-other", narrow: false, platform: "Linux x86_64", shown: false },
  ])("shows the frame in $window: $shown", ({ label, narrow, platform, shown }) => {
    if (label) installFakeBridge(label, basics);
    const asked: string[] = [];
    vi.stubGlobal("matchMedia", (query: string) => {
      asked.push(query);
      return { matches: narrow && query === NARROW_QUERY };
    });
    vi.stubGlobal("navigator", { ...navigator, platform });
    new Function(script!)();
    expect(document.documentElement.getAttribute(FIRST_FRAME_ATTRIBUTE)).toBe(shown ? "shown" : null);
    if (shown) expect(currentDestination()).toBeUndefined();
    expect(asked).toContain(NARROW_QUERY);
  });

  test.each([
    { mirrored: "130", zoom: "1.3" },
    { mirrored: "100", zoom: "" },
    { mirrored: "250", zoom: "" },
    { mirrored: "wide", zoom: "" },
    { mirrored: null, zoom: "" },
  ])("draws the frame at a mirrored zoom of $mirrored: $zoom", ({ mirrored, zoom }) => {
    if (mirrored !== null) localStorage.setItem(ZOOM_KEY, mirrored);
    new Function(script!)();
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe(zoom);
  });

  // The frame is drawn before the module sets the scheme; the same value then restyles nothing.
  test.each([
    { stored: null, systemLight: true },
    { stored: "dark", systemLight: true },
    { stored: "light", systemLight: false },
    { stored: "system", systemLight: true },
    { stored: "system", systemLight: false },
  ])("sets the colour scheme the page then sets: stored $stored, system light $systemLight", ({ stored, systemLight }) => {
    if (stored) localStorage.setItem(THEME_KEY, stored);
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: systemLight && query === "(prefers-color-scheme: light)",
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    new Function(script!)();
    const drawn = document.documentElement.style.getPropertyValue("color-scheme");
    initTheme();
    expect(drawn).toBe(document.documentElement.style.getPropertyValue("color-scheme"));
    expect(drawn).toMatch(/^(dark|light)$/);
  });
});
