// Serves the built page from dist/ on loopback and drives Debian's Chromium against it.
// Each check gets a fresh page; a failure is reported and the run goes on.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { availableParallelism } from "node:os";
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

// Checks run on a few pages at once, as many as the cores given to the run: much of a check's
// time is round trips and the page's own waits, which other pages fill. Each check's lines are
// held and printed in the listed order, with its time.
export async function runChecks(checks, context, workers = availableParallelism()) {
  const results = checks.map(() => null);
  let printed = 0;
  const settle = (i, result) => {
    results[i] = result;
    for (; printed < results.length && results[printed]; printed++) console.log(results[printed].lines.join("\n"));
  };
  const runOne = async (i) => {
    const [name, check] = checks[i];
    const lines = [];
    const page = await context.browser.newPage({ viewport: { width: 1100, height: 720 } });
    const started = performance.now();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    let ok = false;
    try {
      await check(page, { ...context, log: (line) => lines.push(line) });
      if (errors.length) throw new Error(`page error: ${errors.join("; ")}`);
      ok = true;
      lines.push(`  ok   ${name} (${((performance.now() - started) / 1000).toFixed(1)} s)`);
    } catch (e) {
      lines.push(`  FAIL ${name}\n       ${String(e?.message ?? e).split("\n").join("\n       ")}`);
    } finally {
      await page.close();
    }
    settle(i, { ok, lines });
  };
  let next = 0;
  const pool = async () => {
    while (next < checks.length) await runOne(next++);
  };
  await Promise.all(Array.from({ length: Math.max(1, workers) }, pool));
  const passed = results.filter((r) => r.ok).length;
  return { passed, failed: results.length - passed };
}

// Before a screenshot: the fonts are in and every animation or transition that ends has ended,
// then one more frame is drawn. Endless ones (a caret, the thinking dots) are left running.
export async function settled(page) {
  await page.waitForFunction(
    () => document.fonts.status === "loaded" && document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Whether `word`, where it first stands as one text node under the locator, is laid out left to
// right, letter after letter: a bidi control before it would lay it out reversed. null when the
// word is not there.
export function readsInOrder(locator, word) {
  return locator.first().evaluate((root, word) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent.indexOf(word);
      if (at < 0) continue;
      const left = (i) => {
        const range = document.createRange();
        range.setStart(node, at + i);
        range.setEnd(node, at + i + 1);
        return range.getBoundingClientRect().left;
      };
      const lefts = [...word].map((_, i) => left(i));
      return lefts.every((x, i) => i === 0 || x > lefts[i - 1]);
    }
    return null;
  }, word);
}
