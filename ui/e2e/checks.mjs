// The browser checks: browser preview and the fake bridge, both themes, with screenshots.
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { settled } from "./harness.mjs";

const fakeBridge = await readFile(join(dirname(fileURLToPath(import.meta.url)), "fake-bridge.js"), "utf8");

// Inner sizes of the desktop program's windows.
const SIZES = {
  main: { width: 1440, height: 900 },
  surfaces: { width: 820, height: 820 },
  model: { width: 760, height: 860 },
  palette: { width: 900, height: 780 },
  preferences: { width: 760, height: 720 },
};
const HEADINGS = { surfaces: "Surfaces — code you chose to install", model: "Chat model", palette: "Palette", preferences: "Preferences" };

async function withBridge(page, label, overrides = "") {
  await page.addInitScript(`${fakeBridge}(${JSON.stringify(label)}, ${overrides || "{}"});`);
}

async function withTheme(page, theme) {
  await page.addInitScript(`try { localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)}); } catch (e) {}`);
}

function rootVariables(page, names) {
  return page.evaluate(
    (names) => Object.fromEntries(names.map((n) => [n, getComputedStyle(document.documentElement).getPropertyValue(n).trim()])),
    names,
  );
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}

const VARIABLES = {
  dark: {
    "--color-base": "#1b1511",
    "--color-accent": "#c77d4c",
    "--color-danger": "#f2765f",
    "--color-border": "rgba(252, 234, 207, 0.06)",
    "--color-hover": "rgba(252, 234, 207, 0.0402)",
    "--color-ring": "rgba(199, 125, 76, 0.55)",
    "--color-panel-hover": "#382c23",
  },
  light: {
    "--color-base": "#fdf8f1",
    "--color-accent": "#98613d",
    "--color-danger": "#ac5847",
    "--color-border": "rgba(116, 103, 89, 0.12)",
    "--color-hover": "rgba(116, 103, 89, 0.0804)",
    "--color-ring": "rgba(152, 97, 61, 0.55)",
    "--color-panel-hover": "#f3e9dc",
  },
};

export const checks = [];

for (const theme of ["dark", "light"]) {
  checks.push([
    `main window in browser preview, ${theme}: Chat tab, palette variables, logo menu`,
    async (page, { origin, artifacts }) => {
      await page.setViewportSize(SIZES.main);
      await withTheme(page, theme);
      await page.goto(`${origin}/index.html`);
      await page.getByRole("tab", { name: "Chat" }).waitFor();
      await page.waitForFunction(() => document.documentElement.getAttribute("data-palette") === "vellumo");
      expectEqual(await rootVariables(page, Object.keys(VARIABLES[theme])), VARIABLES[theme], `${theme} variables`);
      expectEqual(await page.evaluate(() => document.documentElement.dataset.theme), theme, "data-theme");
      await page.screenshot({ path: join(artifacts, `main-${theme}.png`) });
      await page.getByTitle("Vellumo menu — settings").click();
      await page.getByRole("menu").waitFor();
      await page.screenshot({ path: join(artifacts, `main-menu-${theme}.png`) });
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
    },
  ]);
  for (const destination of ["model", "palette", "preferences", "surfaces"]) {
    checks.push([
      `window-settings-${destination} routes to its page with the fake bridge, ${theme}`,
      async (page, { origin, artifacts }) => {
        await page.setViewportSize(SIZES[destination]);
        await withTheme(page, theme);
        await withBridge(page, `window-settings-${destination}`);
        await page.goto(`${origin}/index.html`);
        await page.getByRole("heading", { level: 1, name: HEADINGS[destination], exact: true }).waitFor();
        await page.waitForFunction(() => document.documentElement.getAttribute("data-palette") === "vellumo");
        await settled(page);
        await page.screenshot({ path: join(artifacts, `${destination}-${theme}.png`) });
      },
    ]);
  }
}

// A card holds its text when every line of it lies inside the card, and the card inside the window.
for (const theme of ["dark", "light"]) {
  checks.push([
    `every provider card of the Chat model window holds its text at 760 × 860, ${theme}`,
    async (page, { origin }) => {
      await page.setViewportSize(SIZES.model);
      await withTheme(page, theme);
      await withBridge(page, "window-settings-model");
      await page.goto(`${origin}/index.html`);
      const providers = page.locator("section", { has: page.getByRole("heading", { name: "Providers", exact: true }) });
      await providers.getByRole("button", { name: /Custom/ }).waitFor();
      await settled(page);
      const cut = await providers.evaluate((section) => {
        const right = document.documentElement.clientWidth;
        return [...section.querySelectorAll("button[aria-pressed]")].flatMap((card) => {
          const box = card.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(card);
          const text = range.getBoundingClientRect();
          const inside = text.left >= box.left && text.right <= box.right && text.bottom <= box.bottom && box.right <= right;
          return inside ? [] : [card.querySelector("span")?.textContent ?? ""];
        });
      });
      expectEqual(cut, [], "cards whose text runs past them");
    },
  ]);
}

for (const theme of ["dark", "light"]) {
  checks.push([
    `the update dialog offers a newer version with its notes, ${theme}`,
    async (page, { origin, artifacts }) => {
      await page.setViewportSize(SIZES.main);
      await withTheme(page, theme);
      await withBridge(page, "main", `{ chat_threads_list: () => [], "shell:update_check": () => ({ version: "0.20.0", body: "Faster long threads.\\nThe rail keeps its place." }) }`);
      await page.goto(`${origin}/index.html`);
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Update available: v0.20.0").waitFor();
      await dialog.getByText("The rail keeps its place.", { exact: false }).waitFor();
      await dialog.getByRole("button", { name: "Update & Restart" }).waitFor();
      await settled(page);
      await page.screenshot({ path: join(artifacts, `update-dialog-${theme}.png`) });
      await dialog.getByRole("button", { name: "Later" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  ]);
}

checks.push([
  "the logo menu switches the theme and re-derives the palette",
  async (page, { origin }) => {
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => document.documentElement.getAttribute("data-palette") === "vellumo");
    await page.getByTitle("Vellumo menu — settings").click();
    await page.getByTitle("Use the light palette").click();
    expectEqual(await rootVariables(page, ["--color-accent"]), { "--color-accent": "#98613d" }, "light accent");
    expectEqual(await page.evaluate(() => localStorage.getItem("vellumo.theme")), "light", "stored theme");
    await page.getByRole("menuitem", { name: /Zoom in/ }).click();
    expectEqual(await page.evaluate(() => document.documentElement.style.zoom), "1.1", "zoom after the menu");
  },
]);

checks.push([
  "zoom keys: Control-= steps to 200 and stays, Control-- and Control-0",
  async (page, { origin }) => {
    await page.goto(`${origin}/index.html`);
    await page.getByRole("tab", { name: "Chat" }).waitFor();
    for (let i = 0; i < 14; i++) await page.keyboard.press("Control+Equal");
    expectEqual(await page.evaluate(() => document.documentElement.style.zoom), "2", "zoom at the top");
    await page.keyboard.press("Control+Minus");
    expectEqual(await page.evaluate(() => document.documentElement.style.zoom), "1.9", "zoom out");
    await page.keyboard.press("Control+Digit0");
    expectEqual(await page.evaluate(() => document.documentElement.style.zoom), "1", "reset");
  },
]);

checks.push([
  "first paint: theme and cached palette before any module runs",
  async (page, { origin }) => {
    await page.addInitScript(() => {
      localStorage.setItem("vellumo.theme", "light");
      localStorage.setItem("vellumo.palette", JSON.stringify({ palette_id: "ocean", tokens: { base: "#0f1720", accent: "#3b82c4", fg: "#ffffff" } }));
    });
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto(`${origin}/index.html`);
    const seen = await page.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      palette: document.documentElement.dataset.palette,
      fg: document.documentElement.style.getPropertyValue("--color-fg"),
      base: document.documentElement.style.getPropertyValue("--color-base"),
      accent: document.documentElement.style.getPropertyValue("--color-accent"),
      border: document.documentElement.style.getPropertyValue("--color-border"),
    }));
    expectEqual(
      seen,
      { theme: "light", palette: "ocean", fg: "#241a12", base: "#faf6ef", accent: "#3b82c4", border: "rgba(252, 234, 207, 0.12)" },
      "first paint",
    );
  },
]);

checks.push([
  "with the fake bridge a failing palette leaves the stylesheet's light defaults",
  async (page, { origin }) => {
    await withTheme(page, "light");
    await withBridge(page, "main", `{ palette_active: () => Promise.reject("core store error") }`);
    await page.goto(`${origin}/index.html`);
    await page.getByRole("tab", { name: "Chat" }).waitFor();
    expectEqual(
      await rootVariables(page, ["--color-base", "--color-accent", "--color-border"]),
      { "--color-base": "#fdf8f1", "--color-accent": "#98613d", "--color-border": "#7467591f" },
      "stylesheet light defaults",
    );
  },
]);

checks.push([
  "a settings menu item asks the desktop program for its window",
  async (page, { origin }) => {
    await withBridge(page, "main");
    await page.goto(`${origin}/index.html`);
    await page.getByTitle("Vellumo menu — settings").click();
    await page.getByRole("menuitem", { name: "Palette" }).click();
    const calls = await page.evaluate(() => window.__fakeCalls.filter(([c]) => c === "settings_window_open"));
    expectEqual(calls, [["settings_window_open", { destination: "palette" }]], "settings_window_open");
  },
]);
