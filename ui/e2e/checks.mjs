import { join } from "node:path";

export const checks = [
  [
    "main window renders in browser preview",
    async (page, { origin, artifacts }) => {
      await page.goto(`${origin}/index.html`);
      await page.getByText("Vellumo").waitFor();
      await page.screenshot({ path: join(artifacts, "main.png") });
    },
  ],
];
