// The page's browser suite: the built page from dist/, Debian's Chromium, screenshots into
// e2e/artifacts/. The page benchmark is bench.run.mjs (`npm run bench`).
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, runChecks, serve } from "./harness.mjs";
import { checks } from "./checks.mjs";
import { checks as renderChecks } from "./render.checks.mjs";
import { checks as chatrailChecks } from "./chatrail.checks.mjs";
import { checks as surfaceChecks } from "./surfaces.checks.mjs";
import { checks as chatChecks } from "./chat.checks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const artifacts = join(here, "artifacts");
await mkdir(artifacts, { recursive: true });

const { server, origin } = await serve(dist);
const browser = await launch();
let result;
try {
  result = await runChecks([...checks, ...renderChecks, ...chatrailChecks, ...surfaceChecks, ...chatChecks], { browser, origin, artifacts });
} finally {
  await browser.close();
  server.close();
}
console.log(`e2e: ${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed ? 1 : 0);
