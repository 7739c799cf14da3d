import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const fakeBridge = await readFile(join(dirname(fileURLToPath(import.meta.url)), "fake-bridge.js"), "utf8");

async function withBridge(page, label) {
  await page.addInitScript(`${fakeBridge}(${JSON.stringify(label)});`);
}

async function withTheme(page, theme) {
  await page.addInitScript(`localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)});`);
}

export const checks = [];
for (const theme of ["dark", "light"]) {
  checks.push([
    `main window in browser preview, ${theme}`,
    async (page, { origin, artifacts }) => {
      await withTheme(page, theme);
      await page.goto(`${origin}/index.html`);
      await page.getByRole("tab", { name: "Chat" }).waitFor();
      await page.screenshot({ path: join(artifacts, `main-${theme}.png`) });
      await page.getByTitle("Vellumo menu — settings").click();
      await page.getByRole("menu").waitFor();
      await page.screenshot({ path: join(artifacts, `main-menu-${theme}.png`) });
    },
  ]);
  for (const destination of ["model", "palette", "preferences", "surfaces"]) {
    checks.push([
      `${destination} settings with the fake bridge, ${theme}`,
      async (page, { origin, artifacts }) => {
        await withTheme(page, theme);
        await withBridge(page, `window-settings-${destination}`);
        await page.goto(`${origin}/index.html`);
        await page.getByRole("button", { name: "Close" }).waitFor();
        await page.waitForTimeout(200);
        await page.screenshot({ path: join(artifacts, `${destination}-${theme}.png`) });
      },
    ]);
  }
}
