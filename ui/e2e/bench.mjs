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

// A thread of 2,000 stored messages: opened from the rail, then scrolled from the newest turn to
// the oldest and back. Frames are measured as gaps between animation frames, and the browser's
// own long-animation-frame entries are counted too.
export async function transcriptBench(browser, origin, openChat) {
  const page = await browser.newPage();
  const seed = `(chat) => {
    const t = chat.create("Two thousand turns");
    for (let i = 0; i < 1000; i++) {
      chat.append(t.thread_id, "user", "Question " + i + ": how should the **timer** surface handle state " + i + "?");
      chat.append(t.thread_id, "assistant", "Answer " + i + ". Keep the state in one place:\\n\\n- start and pause\\n- a \`tick\` every second\\n\\n\`\`\`js\\nconst state = { running: false, left: " + i + " };\\n\`\`\`", JSON.stringify({ model: "tiny", elapsed_ms: 900 + i }));
    }
  }`;
  await openChat(page, origin, { seed });
  await page.evaluate(() => {
    window.__gaps = [];
    window.__long = [];
    let last = performance.now();
    const tick = (now) => {
      window.__gaps.push(now - last);
      last = now;
      window.__raf = requestAnimationFrame(tick);
    };
    window.__raf = requestAnimationFrame(tick);
    try {
      new PerformanceObserver((list) => list.getEntries().forEach((e) => window.__long.push(e.duration))).observe({ type: "long-animation-frame" });
    } catch {
      // an older engine without the entry type: the frame gaps still count
    }
  });
  await page.evaluate(() => (window.__openStart = performance.now()));
  await page.getByText("Two thousand turns").first().click();
  await page.getByText("Answer 999.", { exact: false }).waitFor();
  await page.evaluate(() => (window.__openStart = performance.now()));
  await page.getByText("Two thousand turns").first().click();
  await page.getByText("Answer 999.", { exact: false }).waitFor();
  const opened = await page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => r()));
    const at = performance.now() - window.__openStart;
    const gaps = window.__gaps.splice(0);
    return { at, worst: Math.max(...gaps) };
  });
  const scrolled = await page.evaluate(async () => {
    const el = document.querySelector('[data-testid="transcript"]');
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    let frames = 0;
    for (let guard = 0; guard < 4000 && el.scrollTop > 0; guard++, frames++) {
      el.scrollTop -= 400;
      await frame();
    }
    const top = document.body.textContent.includes("Question 0:");
    for (let guard = 0; guard < 4000 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; guard++, frames++) {
      el.scrollTop += 400;
      await frame();
    }
    cancelAnimationFrame(window.__raf);
    const gaps = window.__gaps.splice(0);
    return { frames, top, worst: Math.max(...gaps), over50: gaps.filter((g) => g > 50).length, long: window.__long.filter((d) => d > 50).length };
  });
  await page.close();
  return { opened, scrolled };
}

export function reportTranscript({ opened, scrolled }) {
  const held = opened.worst <= 50 && scrolled.worst <= 50;
  console.log(`transcript benchmark (2,000 stored messages, load average ${loadavg()[0].toFixed(1)}):`);
  console.log(`  open: newest turn painted after ${opened.at.toFixed(0)} ms, longest frame ${opened.worst.toFixed(1)} ms`);
  console.log(
    `  scroll to the first turn and back: ${scrolled.frames} frames, longest ${scrolled.worst.toFixed(1)} ms, ${scrolled.over50} over 50 ms` +
      ` (${scrolled.long} long animation frames); reached the first turn: ${scrolled.top ? "yes" : "no"}`,
  );
  console.log(`  no frame over 50 ms: ${held ? "held" : "not held on this run"}`);
}
