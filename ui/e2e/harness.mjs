// Serves the built page from dist/ on loopback and drives Debian's Chromium against it.
// Each check gets a fresh page; a failure is reported and the run goes on.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".json": "application/json" };

// `pages` maps a path to a document made while the run goes on (the benchmark's floors), served
// like the files beside it.
export async function serve(root, pages = new Map()) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    if (pages.has(path)) {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(pages.get(path));
      return;
    }
    const file = join(root, path.endsWith("/") ? join(path, "index.html") : path);
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export function launch() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
}

export async function runChecks(checks, context) {
  let passed = 0;
  let failed = 0;
  for (const [name, check] of checks) {
    const page = await context.browser.newPage({ viewport: { width: 1100, height: 720 } });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const started = performance.now();
    try {
      await check(page, context);
      if (errors.length) throw new Error(`page error: ${errors.join("; ")}`);
      passed++;
      // Each check's time, so a slow one shows where the suite's time goes.
      console.log(`  ok   ${name} (${((performance.now() - started) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`  FAIL ${name}\n       ${String(e?.message ?? e).split("\n").join("\n       ")}`);
    } finally {
      await page.close();
    }
  }
  return { passed, failed };
}
