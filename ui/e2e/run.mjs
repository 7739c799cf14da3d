// The page's browser suite: built page, browser-preview mode, screenshots into e2e/artifacts/.
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, runChecks, serve } from "./harness.mjs";
import { checks } from "./checks.mjs";
import { checks as renderChecks } from "./render.checks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");
await mkdir(artifacts, { recursive: true });

const { server, origin } = await serve(join(here, "..", "dist"));
const browser = await launch();
let result;
try {
  result = await runChecks([...checks, ...renderChecks], { browser, origin, artifacts });
} finally {
  await browser.close();
  server.close();
}
console.log(`e2e: ${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed ? 1 : 0);
