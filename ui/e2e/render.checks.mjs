// Message rendering in Chromium: a rendered thread (Markdown, an attached
// file, highlighted code, a generated-UI block) kept as screenshots, and the
// streaming benchmark, whose figures are printed.
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readsInOrder, serve } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));

// Built once for all its checks.
let built = null;
async function fixture(artifacts) {
  const outDir = join(artifacts, "render-fixture");
  built ??= build({
    root: join(here, "render"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  await built;
  return serve(outDir);
}

async function withFixture(artifacts, run) {
  const { server, origin } = await fixture(artifacts);
  try {
    await run(origin);
  } finally {
    server.close();
  }
}

function expect(ok, what) {
  if (!ok) throw new Error(what);
}

export const checks = [
  [
    "a rendered thread: Markdown, file card, highlighted code, generated UI",
    async (page, { artifacts }) =>
      withFixture(artifacts, async (origin) => {
        // the page's stylesheet keeps the document to one screen, so the screen is made tall enough
        await page.setViewportSize({ width: 1100, height: 1500 });
        for (const theme of ["dark", "light"]) {
          await page.goto(`${origin}/index.html?theme=${theme}`);
          await page.locator("[data-vellumo-ui-block] table").waitFor();
          expect((await page.locator("[data-code-block] .tok-keyword").count()) > 0, "the code block has no keyword tokens");
          expect((await page.locator("[data-attached-file]").count()) === 1, "the file card is missing");
          expect((await page.locator(".md-content h2").count()) === 1, "the Markdown heading is missing");
          expect((await page.locator("[data-vellumo-ui-error]").count()) === 0, "the generated UI shows a problem");
          // an unclosed U+202E in bold or code reorders neither itself nor the rest of its paragraph
          const bidi = page.locator(".md-content p", { hasText: "after them" });
          for (const word of ["gnp.exe", "code", "after them the sentence reads on."])
            expect((await readsInOrder(bidi, word)) === true, `“${word}” does not read in order`);
          await page.getByRole("button", { name: /import_map\.ts/ }).click();
          await page.screenshot({ path: join(artifacts, `thread-${theme}.png`), fullPage: true });
        }
      }),
  ],
  [
    "benchmark: a 20,000-token answer streamed at 50 pieces per second",
    async (page, { artifacts, log }) =>
      withFixture(artifacts, async (origin) => {
        await page.goto(`${origin}/index.html?bench`);
        await page.waitForFunction(() => typeof window.__renderBench === "function");
        const r = await page.evaluate(() => window.__renderBench({ tokens: 20000, piecesPerSecond: 50, tokensPerPiece: 20 }));
        log(`       bench: ${r.tokens} tokens (${r.characters} characters) in ${r.pieces} pieces at 50 per second`);
        log(`       bench: longest frame ${r.longestFrameMs.toFixed(1)} ms; ${r.framesOver50Ms} of ${r.frames} frames over 50 ms`);
        log(`       bench: update mean ${r.meanUpdateMs.toFixed(2)} ms, 95th percentile ${r.p95UpdateMs.toFixed(2)} ms, longest ${r.longestUpdateMs.toFixed(1)} ms`);
        for (const t of r.throughput) log(`       bench: ${t.label} ${t.mbPerSecond.toFixed(1)} MB/s`);
        expect(r.uiBlocks === 2, `expected two generated-UI blocks, drew ${r.uiBlocks}`);
      }),
  ],
];
