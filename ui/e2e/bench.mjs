// The page benchmarks: navigation to the first painted main window, the built bundle's size, the
// rail's search over 5,000 threads, a long thread's scrolling and a long reply's streaming.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { cpus, loadavg } from "node:os";
import { open as openRail } from "./chatrail.checks.mjs";

const RUNS = 9;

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

// First paint of the main window, from navigation start, beside two floors measured in the same
// browser and run, loaded in turn with it: a one-line static page, and the main window itself as
// a static page (its painted markup and stylesheet, no script), so the ratios say what the
// page's script costs the first paint on this machine right now. The page's first content is the
// window's first frame, built into it (ui/firstFrame.ts), so the first contentful paint is the
// window's.
const FLOORS = { line: "/floor-line.html", window: "/floor-window.html" };
const LINE_PAGE = `<!doctype html><html lang="en"><head><meta charset="UTF-8" /><title>Vellumo</title></head><body><p>Vellumo</p></body></html>`;

// `warm` loads the document once before the timed load, in the same renderer: Chromium matches
// each font family and size with the browser process the first time a renderer draws it, so
// the cold figure holds that one-time cost for every font the window uses, the warm one not.
async function paintOnce(browser, url, warm = false) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  if (warm) {
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0);
  }
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('[role="tab"]')) return;
      observer.disconnect();
      requestAnimationFrame(() => (window.__paintedAt = performance.now()));
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0 && (window.__paintedAt !== undefined || !document.querySelector('script[type="module"]')));
  const at = await page.evaluate(() => ({ shell: window.__paintedAt ?? 0, fcp: performance.getEntriesByName("first-contentful-paint")[0].startTime }));
  await page.close();
  return at;
}

// The painted main window as a document of its own: the same markup, stylesheet and first-paint
// script, without the page's script.
async function staticWindow(browser, origin) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`${origin}/index.html`);
  await page.getByRole("tab", { name: "Chat" }).waitFor();
  const html = await page.evaluate(() => {
    const copy = document.documentElement.cloneNode(true);
    for (const el of copy.querySelectorAll('script[src], link[rel="modulepreload"]')) el.remove();
    return `<!doctype html>${copy.outerHTML}`;
  });
  await page.close();
  return html;
}

export async function firstPaint(browser, origin, pages) {
  pages.set(FLOORS.line, LINE_PAGE);
  pages.set(FLOORS.window, await staticWindow(browser, origin));
  const runs = { line: [], window: [], page: [], shell: [], warmLine: [], warmPage: [] };
  for (let i = 0; i < RUNS; i++) {
    runs.line.push((await paintOnce(browser, origin + FLOORS.line)).fcp);
    runs.window.push((await paintOnce(browser, origin + FLOORS.window)).fcp);
    const at = await paintOnce(browser, `${origin}/index.html`);
    runs.page.push(at.fcp);
    runs.shell.push(at.shell);
  }
  for (let i = 0; i < RUNS; i++) {
    runs.warmLine.push((await paintOnce(browser, origin + FLOORS.line, true)).fcp);
    runs.warmPage.push((await paintOnce(browser, `${origin}/index.html`, true)).fcp);
  }
  return runs;
}

// The middle half of the runs, so a figure comes with how far this run's loads strayed.
const middleHalf = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return { low: sorted[Math.floor((sorted.length - 1) / 4)] ?? 0, median: median(xs), high: sorted[Math.ceil((3 * (sorted.length - 1)) / 4)] ?? 0 };
};

export function report(runs, sizes) {
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  const ms = ({ low, median: mid, high }) => `${mid.toFixed(0)} ms (middle half ${low.toFixed(0)}–${high.toFixed(0)})`;
  const times = (xs) => `${median(xs).toFixed(2)}× (middle half ${middleHalf(xs).low.toFixed(2)}–${middleHalf(xs).high.toFixed(2)})`;
  // Each run loads a floor just before the page, so a run's own ratio shares its moment's load.
  const over = (floor, page = runs.page) => page.map((fcp, i) => fcp / floor[i]);
  // Timings swing with what else runs on the machine, so the run says how busy it was.
  console.log(`page benchmark (load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores):`);
  console.log(`  first paint of the main window: ${ms(middleHalf(runs.page))} over ${runs.page.length} loads (tabs in the DOM at ${median(runs.shell).toFixed(0)} ms)`);
  console.log(`  floors in the same run: a one-line static page ${ms(middleHalf(runs.line))}, the main window as a static page ${ms(middleHalf(runs.window))}`);
  console.log(`  first paint against the floors, load by load: ${times(over(runs.line))} the one-line page, ${times(over(runs.window))} the static window (aim: at most 2.5× the one-line page)`);
  console.log(`  each loaded again in a renderer that has drawn it once: the page ${ms(middleHalf(runs.warmPage))}, the one-line page ${ms(middleHalf(runs.warmLine))}, ${times(over(runs.warmLine, runs.warmPage))}`);
  console.log(`  JavaScript: ${kb(sizes.js.raw)} raw, ${kb(sizes.js.gzip)} gzip; the main window's entry ${kb(sizes.entry.raw)} raw, ${kb(sizes.entry.gzip)} gzip`);
  console.log(`  CSS: ${kb(sizes.css.raw)} raw, ${kb(sizes.css.gzip)} gzip`);
  console.log(`  total: ${kb(sizes.js.raw + sizes.css.raw)} raw, ${kb(sizes.js.gzip + sizes.css.gzip)} gzip`);
}

// The rail over 5,000 threads: from the search's debounce to the frame after the one that holds
// its hits, for five queries. The floor is as many plain rows put into a plain page from a timer,
// to the same frame, in the same browser and run.
const RAIL_QUERIES = ["garden", "recipe", "habit", "reading", "kettle"];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;

async function railFloor(browser, rows) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.setContent(`<ul id="rail" style="width: 264px; font: 13px sans-serif"></ul>`);
  const times = await page.evaluate(async ([rows, runs]) => {
    const times = [];
    for (let run = 0; run < runs; run++) {
      const start = await new Promise((resolve) => setTimeout(() => resolve(performance.now()), 20));
      document.getElementById("rail").replaceChildren(
        ...Array.from({ length: rows }, (_, i) => Object.assign(document.createElement("li"), { textContent: `Kettle timer surface ${run * rows + i}` })),
      );
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      times.push(performance.now() - start);
    }
    return times;
  }, [rows, RAIL_QUERIES.length]);
  await page.close();
  return median(times);
}

export async function railSearchBench(browser, artifacts) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  const runs = [];
  await openRail(page, artifacts, "bridge&threads=5000", async () => {
    await page.getByText("Kettle timer surface 1", { exact: true }).waitFor();
    for (const query of RAIL_QUERIES) {
      runs.push(
        await page.evaluate(async (query) => {
          const box = document.querySelector('input[type="search"]');
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          const seen = window.__searchAt.length;
          setter.call(box, query);
          box.dispatchEvent(new Event("input", { bubbles: true }));
          await new Promise((resolve) => {
            const tick = () => (document.querySelector("[data-thread-row] span.truncate.text-xs") ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(tick));
            tick();
          });
          const after = performance.now() - window.__searchAt[seen];
          const rows = document.querySelectorAll("[data-thread-row]").length;
          setter.call(box, "");
          box.dispatchEvent(new Event("input", { bubbles: true }));
          return { after, rows };
        }, query),
      );
      await page.getByText("Kettle timer surface 1", { exact: true }).waitFor();
    }
  });
  await page.close();
  const rows = median(runs.map((r) => r.rows));
  return { after: median(runs.map((r) => r.after)), worst: Math.max(...runs.map((r) => r.after)), rows, floor: await railFloor(browser, rows) };
}

export function reportRailSearch({ after, worst, rows, floor }) {
  console.log(`rail search benchmark (5,000 threads, load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores):`);
  console.log(`  hits painted ${after.toFixed(1)} ms after the debounce, median of ${RAIL_QUERIES.length} (longest ${worst.toFixed(1)} ms), ${rows} rows drawn`);
  console.log(`  floor (${rows} plain rows put into a plain page from a timer): ${floor.toFixed(1)} ms; ratio ${(after / floor).toFixed(2)}`);
}

// A thread of stored messages (2,000, then 6,000): opened from the rail, then scrolled 400 px a
// frame from the newest turn to the oldest and back. A frame is the gap between two animation
// frames of the page. The open phase runs from the click to half a second after the newest turn
// is painted, so the work the opening leaves for later frames counts in it. The same scroll over a
// plain page of as many paragraphs, in the same browser and run, is the floor: what the machine
// gives right now. A frame that costs the same at both lengths costs nothing for the thread's length.
// The opening's floor is the same thread's rows copied as the bridge copies them and as many plain
// paragraphs as the transcript drew put into a plain page, over the same half second after.
export const TRANSCRIPT_LENGTHS = [2000, 6000];
const SCROLL_LOOP = `async (el) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  await frame();
  const gaps = [];
  let last = performance.now();
  const step = async (dy) => {
    el.scrollTop += dy;
    await frame();
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  };
  for (let guard = 0; guard < 4000 && el.scrollTop > 0; guard++) await step(-400);
  const top = el.textContent.includes("Question 0:");
  for (let guard = 0; guard < 4000 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; guard++) await step(400);
  return { gaps, top };
}`;

const frameFigures = (gaps) => {
  const sorted = [...gaps].sort((a, b) => a - b);
  return { frames: gaps.length, median: sorted[Math.floor(sorted.length / 2)] ?? 0, worst: sorted.at(-1) ?? 0, over50: gaps.filter((g) => g > 50).length };
};

async function scrollFloor(browser, rows) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent(`<div id="s" style="height: 800px; overflow-y: auto; font: 13px/1.7 sans-serif"></div>`);
  const { gaps } = await page.evaluate(`(async () => {
    const el = document.getElementById("s");
    for (let i = 0; i < ${rows}; i++) {
      const p = document.createElement("p");
      p.textContent = (i % 2 ? "Answer " : "Question ") + i + ": keep the state in one place, start and pause, a tick every second.";
      el.appendChild(p);
    }
    el.scrollTop = el.scrollHeight;
    return (${SCROLL_LOOP})(el);
  })()`);
  await page.close();
  return frameFigures(gaps);
}

async function openFloor(browser, rows, drawn) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent(`<div id="s" style="height: 800px; overflow-y: auto; font: 13px/1.7 sans-serif"></div>`);
  const gaps = await page.evaluate(
    async ([rows, drawn]) => {
      const stored = Array.from({ length: rows }, (_, i) => ({
        message_id: i + 1,
        role: i % 2 ? "assistant" : "user",
        content: (i % 2 ? "Answer " : "Question ") + i + ": keep the state in one place, start and pause, a tick every second.",
      }));
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const gaps = [];
      let last = performance.now();
      let ticking = true;
      const tick = (now) => {
        gaps.push(now - last);
        last = now;
        if (ticking) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      await frame();
      gaps.length = 0;
      const start = performance.now();
      const el = document.getElementById("s");
      for (const m of JSON.parse(JSON.stringify(stored)).slice(-drawn)) el.appendChild(Object.assign(document.createElement("p"), { textContent: m.content }));
      el.scrollTop = el.scrollHeight;
      await frame();
      const at = performance.now() - start;
      while (performance.now() - start < at + 500) await frame();
      ticking = false;
      return gaps;
    },
    [rows, drawn],
  );
  await page.close();
  return frameFigures(gaps);
}

export async function transcriptBench(browser, origin, openChat, rows) {
  const page = await browser.newPage();
  const seed = `(chat) => {
    chat.create("A short one");
    const t = chat.create("A long thread");
    for (let i = 0; i < ${rows / 2}; i++) {
      chat.append(t.thread_id, "user", "Question " + i + ": how should the **timer** surface handle state " + i + "?");
      chat.append(t.thread_id, "assistant", "Answer " + i + ". Keep the state in one place:\\n\\n- start and pause\\n- a \`tick\` every second\\n\\n\`\`\`js\\nconst state = { running: false, left: " + i + " };\\n\`\`\`", JSON.stringify({ model: "tiny", elapsed_ms: 900 + i }));
    }
  }`;
  await openChat(page, origin, { seed });
  await page.evaluate(() => {
    window.__gaps = [];
    let last = performance.now();
    const tick = (now) => {
      window.__gaps.push(now - last);
      last = now;
      window.__raf = requestAnimationFrame(tick);
    };
    window.__raf = requestAnimationFrame(tick);
  });
  // The click goes through the page, so no round trip of the runner sits inside the measure.
  const opened = await page.evaluate(async (last) => {
    const transcript = () => document.querySelector('[data-testid="transcript"]');
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    await frame();
    window.__gaps.length = 0;
    const start = performance.now();
    const row = [...document.querySelectorAll("[data-thread-row]")].find((r) => r.textContent.includes("A long thread"));
    (row.querySelector("button") ?? row).click();
    while (!transcript().textContent.includes(`Answer ${last}.`)) await frame();
    await frame();
    const at = performance.now() - start;
    while (performance.now() - start < at + 500) await frame();
    cancelAnimationFrame(window.__raf);
    return { at, rows: transcript().querySelectorAll("[data-role]").length, gaps: window.__gaps.splice(0) };
  }, rows / 2 - 1);
  const { gaps, top } = await page.evaluate(`(${SCROLL_LOOP})(document.querySelector('[data-testid="transcript"]'))`);
  await page.close();
  return {
    rows,
    opened: { ...opened, ...frameFigures(opened.gaps) },
    scrolled: { ...frameFigures(gaps), top },
    floor: await scrollFloor(browser, rows),
    openFloor: await openFloor(browser, rows, opened.rows),
  };
}

export function reportTranscript({ rows, opened, scrolled, floor, openFloor }) {
  const ms = (n) => `${n.toFixed(1)} ms`;
  const held = opened.worst <= 50 && scrolled.worst <= 50;
  console.log(`transcript benchmark (${rows.toLocaleString("en")} stored messages, load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores):`);
  console.log(
    `  open: newest turn painted after ${opened.at.toFixed(0)} ms, ${opened.rows} rows drawn;` +
      ` ${opened.frames} frames, median ${ms(opened.median)}, longest ${ms(opened.worst)}, ${opened.over50} over 50 ms`,
  );
  console.log(
    `  open's floor (the ${rows.toLocaleString("en")} rows copied, ${opened.rows} plain paragraphs put in a plain page): longest frame ${ms(openFloor.worst)},` +
      ` ${openFloor.over50} over 50 ms; the open's longest frame against it ${(opened.worst / openFloor.worst).toFixed(2)}×`,
  );
  console.log(
    `  scroll to the first turn and back: ${scrolled.frames} frames, median ${ms(scrolled.median)}, longest ${ms(scrolled.worst)},` +
      ` ${scrolled.over50} over 50 ms; reached the first turn: ${scrolled.top ? "yes" : "no"}`,
  );
  console.log(
    `  floor (the same scroll over ${rows.toLocaleString("en")} plain paragraphs): ${floor.frames} frames, median ${ms(floor.median)}, longest ${ms(floor.worst)},` +
      ` ${floor.over50} over 50 ms; median ratio ${(scrolled.median / floor.median).toFixed(2)}`,
  );
  console.log(`  no frame over 50 ms: ${held ? "held" : "not held on this run"}`);
}

// One long reply streamed in 300 updates of 200 bytes: 60 KB of prose, then the same size as one
// TypeScript code block. An update runs from the delta event to the frame after the one that drew
// it, so it holds the page's whole work for it. Prose is the floor: a code block costs its
// highlighting on top of the same Markdown and the same growing text.
const STREAM_UPDATES = 300;
const STREAM_CHUNK = 200;

function streamedText(kind) {
  const size = STREAM_UPDATES * STREAM_CHUNK;
  let text = kind === "code" ? "```ts\n" : "";
  for (let i = 0; text.length < size; i++) {
    text +=
      kind === "code"
        ? `export function step${i}(state: { left: number; running: boolean }): number {\n  // tick ${i}\n  return state.running ? state.left - ${i % 10} : state.left;\n}\n`
        : `Step ${i} keeps the timer's state in one place, so a pause and a start never disagree about what is left. `;
  }
  return text.slice(0, size);
}

async function streamOnce(browser, origin, openChat, sendAndStream, kind) {
  const page = await browser.newPage();
  await openChat(page, origin);
  const ids = await sendAndStream(page, "Write it all out");
  const text = streamedText(kind);
  const times = await page.evaluate(
    async ([ids, text, chunk]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const times = [];
      for (let at = 0, seq = 1; at < text.length; at += chunk, seq++) {
        const start = performance.now();
        window.__fakeEmit("chat://delta", { ...ids, seq, text: text.slice(at, at + chunk) });
        await frame();
        await frame();
        times.push(performance.now() - start);
      }
      return times;
    },
    [{ request_id: ids.request_id, thread_id: ids.thread_id }, text, STREAM_CHUNK],
  );
  const drawn = await page.evaluate(() => document.querySelector('[data-testid="transcript"]').textContent.length);
  await page.close();
  const sum = times.reduce((a, b) => a + b, 0);
  const quarter = (q) => times.slice(Math.floor((q * times.length) / 4), Math.floor(((q + 1) * times.length) / 4));
  return { total: sum, quarters: [0, 1, 2, 3].map((q) => median(quarter(q))), worst: Math.max(...times), drawn };
}

export async function streamBench(browser, origin, openChat, sendAndStream) {
  const prose = await streamOnce(browser, origin, openChat, sendAndStream, "prose");
  const code = await streamOnce(browser, origin, openChat, sendAndStream, "code");
  return { prose, code };
}

export function reportStream({ prose, code }) {
  const line = (what, r) =>
    `  ${what}: ${(r.total / 1000).toFixed(2)} s in all; median per update by quarter ${r.quarters.map((q) => q.toFixed(1)).join(", ")} ms, longest ${r.worst.toFixed(1)} ms`;
  console.log(`streaming benchmark (${STREAM_UPDATES} updates of ${STREAM_CHUNK} bytes, load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores):`);
  console.log(line("prose, the floor", prose));
  console.log(line("one TypeScript code block", code));
  console.log(`  code block against prose: ${(code.total / prose.total).toFixed(2)}× (aim: about 2× at most)`);
}
