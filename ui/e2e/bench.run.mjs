// The page benchmark: the built page from dist/ in Debian's Chromium, each figure beside its floor
// measured in the same run. It asserts nothing; the browser suite (run.mjs) holds the checks.
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./harness.mjs";
import { openChat, sendAndStream } from "./chat.checks.mjs";
import { TRANSCRIPT_LENGTHS, bundleSizes, firstPaint, railSearchBench, report, reportRailSearch, reportStream, reportTranscript, streamBench, transcriptBench } from "./bench.mjs";
import { surfaceBench } from "./surfaces.bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const artifacts = join(here, "artifacts");
await mkdir(artifacts, { recursive: true });

const pages = new Map();
const { server, origin } = await serve(dist, pages);
const browser = await launch();
try {
  report(await firstPaint(browser, origin, pages), await bundleSizes(dist));
  await surfaceBench(browser, origin);
  reportRailSearch(await railSearchBench(browser, artifacts));
  for (const rows of TRANSCRIPT_LENGTHS) reportTranscript(await transcriptBench(browser, origin, openChat, rows));
  reportStream(await streamBench(browser, origin, openChat, sendAndStream));
} finally {
  await browser.close();
  server.close();
}
