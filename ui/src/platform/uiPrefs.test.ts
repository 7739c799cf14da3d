// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installWebLocks } from "../test/webLocks";
import { currentZoom, loadZoom, readChatProviderId, readChatRailCollapsed, resetZoom, writeChatProviderId, writeChatRailCollapsed, setZoom, stepZoom, ZOOM_KEY } from "./uiPrefs";

beforeEach(installWebLocks);

afterEach(() => {
  delete window.__VELLUMO_SHELL__;
  resetZoom();
  document.documentElement.removeAttribute("style");
  localStorage.clear();
});

describe("zoom", () => {
  test.each([[250], ["120"], [49], [null], [Number.NaN]])("a stored uiZoom of %j is ignored at start", async (stored) => {
    const fake = installFakeBridge();
    fake.store.set("uiZoom", stored);
    await loadZoom();
    expect(currentZoom()).toBe(100);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("");
  });

  test("a stored zoom in range is applied and written back", async () => {
    const fake = installFakeBridge();
    fake.store.set("uiZoom", 130);
    await loadZoom();
    await new Promise((r) => setTimeout(r, 0));
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("1.3");
    expect(fake.calls.some(([op]) => op === "shell:store_save")).toBe(true);
  });

  test("stepping clamps to 50..200", () => {
    for (let i = 0; i < 14; i++) stepZoom(10);
    expect(currentZoom()).toBe(200);
    expect(setZoom(10)).toBe(50);
  });

  test("outside the desktop program nothing is written", () => {
    setZoom(120);
    expect(currentZoom()).toBe(120);
    expect(localStorage.getItem(ZOOM_KEY)).toBeNull();
  });

  // The first-paint script draws the first frame at the mirrored zoom; the store still decides.
  test("the zoom is mirrored for the next first frame, and a store without one undoes it", async () => {
    const fake = installFakeBridge();
    setZoom(140);
    expect(localStorage.getItem(ZOOM_KEY)).toBe("140");
    await new Promise((r) => setTimeout(r, 0));
    fake.store.delete("uiZoom");
    resetZoom();
    document.documentElement.style.setProperty("zoom", "1.4");
    await loadZoom();
    expect(currentZoom()).toBe(100);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("");
    expect(localStorage.getItem(ZOOM_KEY)).toBe("100");
  });
});

describe("chat preferences", () => {
  test.each([
    ["openai", "openai"],
    [" padded ", " padded "],
    ["   ", null],
    [42, null],
  ])("chatProviderId %j reads as %j", async (stored, read) => {
    const fake = installFakeBridge();
    fake.store.set("chatProviderId", stored);
    expect(await readChatProviderId()).toBe(read);
  });

  test("chatRailCollapsed is true only for exactly true", async () => {
    const fake = installFakeBridge();
    fake.store.set("chatRailCollapsed", "true");
    expect(await readChatRailCollapsed()).toBe(false);
    await writeChatRailCollapsed(true);
    expect(await readChatRailCollapsed()).toBe(true);
    expect(await readChatRailCollapsed()).toBe(true);
  });

  // Every window has its own page: what one saves, the others read at their next read.
  test("a read sees what another window saved since, and a write keeps it", async () => {
    const fake = installFakeBridge();
    expect(await readChatProviderId()).toBeNull();
    fake.store.set("chatProviderId", "chosen-elsewhere");
    expect(await readChatProviderId()).toBe("chosen-elsewhere");
    await Promise.all([writeChatRailCollapsed(true), writeChatProviderId("mine")]);
    expect(Object.fromEntries(fake.store)).toEqual({ chatProviderId: "mine", chatRailCollapsed: true });
  });

  // Each window is a page of its own, with its own copy of these modules, on the one file.
  test("two windows writing different keys at once both keep theirs", async () => {
    const fake = installFakeBridge();
    const page = async () => {
      vi.resetModules();
      return import("./uiPrefs");
    };
    const [first, second] = [await page(), await page()];
    await Promise.all([first.writeChatRailCollapsed(true), second.writeChatProviderId("mine")]);
    expect(Object.fromEntries(fake.store)).toEqual({ chatProviderId: "mine", chatRailCollapsed: true });
  });

  test("a failing store reads as nothing", async () => {
    installFakeBridge();
    window.__VELLUMO_SHELL__!.shell = () => Promise.reject(new Error("store gone"));
    expect(await readChatProviderId()).toBeNull();
    await expect(loadZoom()).resolves.toBeUndefined();
  });
});
