// The page benchmark: navigation to the first painted main window, and the built bundle's size.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { cpus, loadavg } from "node:os";

const RUNS = 7;

export async function bundleSizes(dist) {
  const assets = join(dist, "assets");
  const entry = (await readFile(join(dist, "index.html"), "utf8")).match(/assets\/([^"]+\.js)/)?.[1];
  const totals = { entry: { raw: 0, gzip: 0 }, js: { raw: 0, gzip: 0 }, css: { raw: 0, gzip: 0 } };
  for (const name of await readdir(assets)) {
    const kind = name.endsWith(".js") ? "js" : name.endsWith(".css") ? "css" : null;
    if (!kind) continue;
    const body = await readFile(join(assets, name));
    const size = { raw: body.length, gzip: gzipSync(body, { level: 9 }).length };
    for (const k of name === entry ? [kind, "entry"] : [kind]) {
      totals[k].raw += size.raw;
      totals[k].gzip += size.gzip;
    }
  }
  return totals;
}

// First paint of the main window, from navigation start: the browser's first contentful paint
// (the page shows no content before the window renders), and the frame in which its tabs exist.
export async function firstPaint(browser, origin) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector('[role="tab"]')) return;
        observer.disconnect();
        requestAnimationFrame(() => (window.__paintedAt = performance.now()));
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.__paintedAt !== undefined);
    const at = await page.evaluate(() => ({
      shell: window.__paintedAt,
      fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null,
    }));
    times.push(at);
    await page.close();
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return { shell: median(times.map((t) => t.shell)), fcp: median(times.map((t) => t.fcp ?? 0)), runs: RUNS };
}

export function report({ shell, fcp, runs }, sizes) {
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  // Timings swing with what else runs on the machine, so the run says how busy it was.
  console.log(`page benchmark (load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores):`);
  console.log(`  first paint of the main window: ${fcp.toFixed(0)} ms median of ${runs} (tabs in the DOM at ${shell.toFixed(0)} ms)`);
  console.log(`  JavaScript: ${kb(sizes.js.raw)} raw, ${kb(sizes.js.gzip)} gzip; the main window's entry ${kb(sizes.entry.raw)} raw, ${kb(sizes.entry.gzip)} gzip`);
  console.log(`  CSS: ${kb(sizes.css.raw)} raw, ${kb(sizes.css.gzip)} gzip`);
  console.log(`  total: ${kb(sizes.js.raw + sizes.css.raw)} raw, ${kb(sizes.js.gzip + sizes.css.gzip)} gzip`);
}
