// The chat tab's surrounding views in Chromium: the palette (order, keys, footer), thread
// settings (title error, saving lock), attachments (duplicate refusal), Escape claimed by the
// views, the plain preview's rail and setup texts, screenshots of the palette and the rail in
// both themes, and the rail over 5,000 threads (its search is timed in bench.mjs).
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readsInOrder, serve, settled } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));

let built = null;
async function fixture(artifacts) {
  const outDir = join(artifacts, "chatrail-fixture");
  built ??= build({
    root: join(here, "chatrail"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  await built;
  return serve(outDir);
}

export async function open(page, artifacts, query, run) {
  const { server, origin } = await fixture(artifacts);
  try {
    await page.goto(`${origin}/index.html?${query}`);
    await run();
  } finally {
    server.close();
  }
}

function expect(ok, what) {
  if (!ok) throw new Error(what);
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}

const options = (page) => page.getByRole("option").evaluateAll((els) => els.map((e) => e.querySelector("span")?.textContent));
const selected = (page) => page.getByRole("option").evaluateAll((els) => els.findIndex((e) => e.getAttribute("aria-selected") === "true"));
const stops = (page) => page.evaluate(() => window.__stops);

export const checks = [
  [
    "plain preview: the rail and the setup card say what they should",
    async (page, { artifacts }) =>
      open(page, artifacts, "theme=dark", async () => {
        const rail = page.getByRole("navigation", { name: "Conversations" });
        await rail.getByText("No conversation yet. Ask something to start one.").waitFor();
        await rail.getByText("no model yet — the logo menu sets one").waitFor();
        await rail.getByText("Your transcript stays on this machine. The model, the palette and the surfaces live in the logo menu.").waitFor();
        const card = page.getByRole("region", { name: "Set up the model I think with" });
        await card.getByText("One provider, one key, one model. It is stored by Vellumo on this machine and never leaves it except to reach the provider you pick.").waitFor();
        expectEqual(await card.getByLabel("Provider").locator("option").allTextContents(), ["No provider"], "provider options");
        await card.getByText("Pick a provider, and Lumo will use it for the whole window.").waitFor();
        expect(await card.getByRole("button", { name: "Start building" }).isDisabled(), "Start building is enabled with no provider");
        await page.getByRole("button", { name: "New conversation", exact: true }).waitFor();
      }),
  ],
  [
    "the chat tab in plain preview: greeting, setup card and rail texts",
    async (page, { origin }) => {
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(`${origin}/index.html`);
      const texts = [
        "Hello, I'm Lumo — the tanuki who lives in Vellumo. I don't chat for the sake of chatting: you tell me what a screen should do, and I design it, build it, install it as a surface, then keep tuning it while you use it. I need a model to think with before we start, so pick one right here and I'll take it from there.",
        "The logo menu holds the model, the surfaces, the palette and the themes; Ctrl+K holds every action. Your transcript stays on this machine.",
        "One provider, one key, one model. It is stored by Vellumo on this machine and never leaves it except to reach the provider you pick.",
        "Pick a provider, and Lumo will use it for the whole window.",
        "No conversation yet. Ask something to start one.",
        "no model yet — the logo menu sets one",
        "Your transcript stays on this machine. The model, the palette and the surfaces live in the logo menu.",
      ];
      for (const text of texts) await page.getByText(text, { exact: true }).waitFor();
      await page.getByRole("region", { name: "Set up the model I think with" }).waitFor();
      expectEqual(await page.getByLabel("Provider").locator("option").allTextContents(), ["No provider"], "provider options");
      expect(await page.getByTitle("Click to rename this conversation").isDisabled(), "the title can be renamed without a thread");
      expectEqual(await page.getByRole("textbox", { name: "Message" }).count(), 0, "a composer without a model");
    },
  ],
  [
    "command palette: order, keys, footer, Escape claimed; screenshots in both themes",
    async (page, { artifacts }) => {
      for (const theme of ["dark", "light"]) {
        await open(page, artifacts, `bridge&threads=12&theme=${theme}`, async () => {
          await page.getByText("Kettle timer surface 1").first().waitFor();
          await page.keyboard.press("Control+k");
          const dialog = page.getByRole("dialog", { name: "Command palette" });
          await dialog.waitFor();
          const labels = await options(page);
          expectEqual(labels.length, 12, "8 threads and 4 actions");
          expectEqual(labels.slice(8), ["New conversation", "Thread settings", "Export this conversation", "Toggle theme"], "actions in order");
          await dialog.getByText("↑↓ choose · ↵ run · tab trapped · esc close").waitFor();
          await page.screenshot({ path: join(artifacts, `chat-palette-${theme}.png`) });
          await page.keyboard.press("ArrowUp");
          expectEqual(await selected(page), 11, "Arrow Up from the first item selects the last");
          await page.keyboard.type("garden");
          await page.getByRole("option", { name: /Plan the garden board 2/ }).waitFor();
          expectEqual(await selected(page), 0, "typing selects the first item");
          await page.keyboard.press("Tab");
          expect(await dialog.evaluate((d) => d.contains(document.activeElement)), "Tab left the palette");
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
          expectEqual(await stops(page), 0, "closing the palette stopped the stream");
          await page.keyboard.press("Control+k");
          await page.keyboard.type("recipe");
          await page.getByRole("option", { name: /Recipe cards 3/ }).waitFor();
          await page.keyboard.press("Enter");
          await dialog.waitFor({ state: "detached" });
          await page.getByRole("button", { name: "Recipe cards 3" }).first().waitFor();
        });
      }
    },
  ],
  [
    "thread settings: a blank title is refused, and nothing closes it while it saves",
    async (page, { artifacts }) =>
      open(page, artifacts, "bridge&threads=4", async () => {
        await page.getByRole("button", { name: /Recipe cards 3/ }).first().click();
        await page.getByTitle("Thread settings — style, model and custom instructions").click();
        const dialog = page.getByRole("dialog", { name: "Thread settings" });
        const title = dialog.getByLabel("Title");
        expect(await title.evaluate((e) => e === document.activeElement), "the title is not focused");
        await title.fill("   ");
        await dialog.getByRole("button", { name: "Save settings" }).click();
        await dialog.getByRole("alert").getByText("A conversation needs a title — the rail would show a blank row.").waitFor();
        expectEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === "chat_thread_update").length), 0, "updates sent");
        await title.fill("Recipe box");
        await dialog.getByRole("button", { name: "Save settings" }).click();
        await dialog.getByRole("button", { name: "Saving…" }).waitFor();
        await page.keyboard.press("Escape");
        await page.mouse.click(8, 700);
        expect(await dialog.isVisible(), "the dialog closed while saving");
        expectEqual(await stops(page), 0, "Escape in the dialog stopped the stream");
        await page.evaluate(() => window.__releaseSave());
        await dialog.waitFor({ state: "detached" });
        await page.getByText("Thread settings saved").waitFor();
        await page.getByRole("button", { name: "Recipe box" }).first().waitFor();
      }),
  ],
  [
    "attachments: the same file twice is refused, with other refusals in the same banner",
    async (page, { artifacts }) =>
      open(page, artifacts, "bridge&threads=2", async () => {
        await page.evaluate(() => (window.__dialogPaths = ["/notes/plan.md"]));
        await page.getByRole("button", { name: "Add context" }).click();
        await page.getByRole("button", { name: "Remove plan.md from the context" }).waitFor();
        await page.evaluate(() => (window.__dialogPaths = ["/notes/plan.md", "/notes/photo.png"]));
        await page.getByRole("button", { name: "Add context" }).click();
        const banner = page.getByRole("alert");
        await banner.waitFor();
        expectEqual(await banner.textContent(), "photo.png is not a text file. plan.md is already attached.", "banner");
        expectEqual(await page.getByRole("button", { name: /from the context/ }).count(), 1, "chips");
      }),
  ],
  [
    "rail: search, rename, Escape claimed; screenshots in both themes",
    async (page, { artifacts }) => {
      for (const theme of ["dark", "light"]) {
        await open(page, artifacts, `bridge&threads=14&theme=${theme}`, async () => {
          await page.locator('[data-thread-row="t1"] > button').click();
          await page.locator('[data-thread-row="t2"]').hover();
          await page.screenshot({ path: join(artifacts, `chat-rail-${theme}.png`), clip: { x: 0, y: 0, width: 300, height: 720 } });
          const search = page.getByRole("searchbox", { name: "Search conversations by title or content" });
          await search.fill("zzz");
          await page.getByText("Nothing matches “zzz” — not a title, not a word in any conversation.").waitFor();
          await search.press("Escape");
          expectEqual(await search.inputValue(), "", "Escape cleared the search");
          await page.locator('[data-thread-row="t5"] > button').dblclick();
          const rename = page.getByRole("textbox", { name: "Conversation title" });
          await rename.fill("Changed");
          await rename.press("Escape");
          await rename.waitFor({ state: "detached" });
          expectEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === "chat_thread_rename").length), 0, "renames after Escape");
          expectEqual(await stops(page), 0, "a claimed Escape stopped the stream");
          await page.keyboard.press("Escape");
          expectEqual(await stops(page), 1, "an unclaimed Escape reaches the stream");
        });
      }
    },
  ],
  [
    "a title holding U+202E reads in order in the rail and the header; screenshots in both themes",
    async (page, { artifacts }) => {
      for (const theme of ["dark", "light"]) {
        await open(page, artifacts, `bridge&threads=3&theme=${theme}`, async () => {
          const row = page.locator('[data-thread-row="t1"]');
          await row.locator("> button").click();
          await row.locator("> button").dblclick();
          await page.getByRole("textbox", { name: "Conversation title" }).fill("\u202egnp.exe");
          await page.keyboard.press("Enter");
          await row.getByText("gnp.exe").waitFor();
          const header = page.getByTitle("Click to rename this conversation");
          await header.getByText("gnp.exe").waitFor();
          expectEqual(await readsInOrder(row, "gnp.exe"), true, "the rail row reads in order");
          expectEqual(await readsInOrder(header, "gnp.exe"), true, "the header reads in order");
          await settled(page);
          await page.screenshot({ path: join(artifacts, `chat-bidi-title-${theme}.png`), clip: { x: 0, y: 0, width: 900, height: 240 } });
        });
      }
    },
  ],
  [
    "a window 900 px wide: the rail is a drawer, the header keeps the rail button and drops copy and export",
    async (page, { artifacts }) => {
      await page.setViewportSize({ width: 900, height: 720 });
      await open(page, artifacts, "bridge&threads=6", async () => {
        const show = page.getByRole("button", { name: "Show conversations" });
        await show.waitFor();
        expect(!(await page.getByRole("navigation", { name: "Conversations" }).count()), "the rail stands in place at 900 px");
        expect(!(await page.getByRole("button", { name: "Copy transcript" }).isVisible()), "copy is shown at 900 px");
        expect(!(await page.getByRole("button", { name: "Export conversation" }).isVisible()), "export is shown at 900 px");
        await show.click();
        await page.getByRole("navigation", { name: "Conversations" }).waitFor();
        await page.getByTestId("rail-backdrop").click({ position: { x: 800, y: 400 } });
        await page.getByRole("navigation", { name: "Conversations" }).waitFor({ state: "detached" });
        await page.setViewportSize({ width: 1100, height: 720 });
        await page.getByRole("navigation", { name: "Conversations" }).waitFor();
        expect(await page.getByRole("button", { name: "Copy transcript" }).isVisible(), "copy is hidden in a wide window");
      });
    },
  ],
  [
    "the rail lists 5,000 threads, draws a window of them, reaches the oldest by scrolling, and shows search hits",
    async (page, { artifacts }) =>
      open(page, artifacts, "bridge&threads=5000", async () => {
        await page.getByText("Kettle timer surface 1", { exact: true }).waitFor();
        await page.getByLabel("Search conversations by title or content").fill("garden");
        await page.locator("[data-thread-row] span.truncate.text-xs").first().waitFor();
        await page.getByLabel("Search conversations by title or content").fill("");
        await page.getByText("Kettle timer surface 1", { exact: true }).waitFor();
        // The rail draws a window of rows; scrolled to the end, the oldest thread is there.
        const listed = await page.evaluate(async () => {
          const box = document.querySelector('nav[aria-label="Conversations"] .overflow-y-auto');
          box.scrollTop = box.scrollHeight;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          return { height: box.scrollHeight, drawn: document.querySelectorAll("[data-thread-row]").length, last: !!document.querySelector('[data-thread-row="t5000"]') };
        });
        expect(listed.last, "the oldest of 5,000 threads is not reachable by scrolling");
        expect(listed.height >= 5000 * 48, `the list is ${listed.height} px high`);
        expect(listed.drawn < 500, `${listed.drawn} rows drawn at a time`);
      }),
  ],
];
