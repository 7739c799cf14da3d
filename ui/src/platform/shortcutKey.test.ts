import { afterEach, describe, expect, it, vi } from "vitest";
import { shortcut } from "./shortcutKey";
import { chatActions } from "../chat/palette/chatActions";
import { welcomeFootnote } from "../chat/transcript/WelcomePanel";

const noop = () => {};

describe("shortcut hints follow the platform", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["MacIntel", "⌘K", "⌘N — start a fresh thread", "⌘K holds every action"],
    ["Linux x86_64", "Ctrl+K", "Ctrl+N — start a fresh thread", "Ctrl+K holds every action"],
    ["Win32", "Ctrl+K", "Ctrl+N — start a fresh thread", "Ctrl+K holds every action"],
  ])("on %s", (platform, key, newChatHint, footnote) => {
    vi.stubGlobal("navigator", { platform });
    expect(shortcut("K")).toBe(key);
    expect(chatActions(noop, noop, noop, () => "dark", noop)[0]!.hint).toBe(newChatHint);
    expect(welcomeFootnote()).toContain(footnote);
  });
});
