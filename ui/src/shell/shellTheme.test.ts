// @vitest-environment jsdom
import { afterEach, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { initTheme, setThemePreference } from "../theme/themePreference";
import { followThemeInShell } from "./shellTheme";

afterEach(() => localStorage.clear());

it("tells the shell the theme preference at start and on every change", () => {
  const fake = installFakeBridge();
  initTheme();
  followThemeInShell();
  setThemePreference("light");
  setThemePreference("system");
  const told = fake.calls.filter(([name]) => name === "shell:set_theme").map(([, args]) => args);
  expect(told).toEqual([{ preference: "dark" }, { preference: "light" }, { preference: "system" }]);
  fake.uninstall();
});
