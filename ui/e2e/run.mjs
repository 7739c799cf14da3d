// The page's browser suite: the built page from dist/, Debian's Chromium, screenshots into
// e2e/artifacts/, then the page benchmark.
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, runChecks, serve } from "./harness.mjs";
import { checks } from "./checks.mjs";
import { checks as renderChecks } from "./render.checks.mjs";
import { checks as chatrailChecks } from "./chatrail.checks.mjs";
import { checks as surfaceChecks } from "./surfaces.checks.mjs";
import { checks as chatChecks, openChat, sendAndStream } from "./chat.checks.mjs";
import { TRANSCRIPT_LENGTHS, bundleSizes, firstPaint, railSearchBench, report, reportRailSearch, reportStream, reportTranscript, streamBench, transcriptBench } from "./bench.mjs";
import { surfaceBench } from "./surfaces.bench.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const artifacts = join(here, "artifacts");
await mkdir(artifacts, { recursive: true });

const pages = new Map();
const { server, origin } = await serve(dist, pages);
const browser = await launch();
let result;
try {
  result = await runChecks([...checks, ...renderChecks, ...chatrailChecks, ...surfaceChecks, ...chatChecks], { browser, origin, artifacts });
  report(await firstPaint(browser, origin, pages), await bundleSizes(dist));
  await surfaceBench(browser, origin);
  reportRailSearch(await railSearchBench(browser, artifacts));
  for (const rows of TRANSCRIPT_LENGTHS) reportTranscript(await transcriptBench(browser, origin, openChat, rows));
  reportStream(await streamBench(browser, origin, openChat, sendAndStream));
} finally {
  await browser.close();
  server.close();
}
console.log(`e2e: ${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed ? 1 : 0);
