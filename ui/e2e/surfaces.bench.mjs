// The surface benchmark: a backend call's round trip from the frame through the bridge to the
// fake backend and back, and the time from opening a surface tab to its ready message.
import { contentOf, mainWindow, origins, surfaceView, waitState } from "./surfaces.fixture.mjs";

const CALLS = 1000;
const OPENS = 7;

const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

async function roundTrips(browser, origin) {
  const page = await browser.newPage();
  try {
    await mainWindow(page, [surfaceView("notes")], { notes: origins.a });
    await page.goto(`${origin}/index.html`);
    await page.getByRole("tab", { name: "Notes tab" }).click();
    await waitState(page, "Notes", "ready");
    const frame = await contentOf(page, "Notes");
    return await frame.evaluate(async (count) => {
      const times = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        const reply = await surface.call("echo", { i });
        times.push(performance.now() - start);
        if (!reply.ok || reply.result.request.params.i !== i) throw new Error(`call ${i}: ${JSON.stringify(reply)}`);
      }
      return times;
    }, CALLS);
  } finally {
    await page.close();
  }
}

async function openToReady(browser, origin) {
  const times = [];
  for (let i = 0; i < OPENS; i++) {
    const page = await browser.newPage();
    try {
      await mainWindow(page, [surfaceView("notes")], { notes: origins.a });
      await page.addInitScript(() => {
        addEventListener("click", (e) => e.target.closest?.('[role="tab"]') && (window.__openedAt = performance.now()), true);
        new MutationObserver(() => {
          if (window.__readyAt === undefined && document.querySelector('iframe[data-state="ready"]')) window.__readyAt = performance.now();
        }).observe(document, { subtree: true, attributes: true, childList: true });
      });
      await page.goto(`${origin}/index.html`);
      await page.getByRole("tab", { name: "Notes tab" }).click();
      await page.waitForFunction(() => window.__readyAt !== undefined);
      times.push(await page.evaluate(() => window.__readyAt - window.__openedAt));
    } finally {
      await page.close();
    }
  }
  return times;
}

export async function surfaceBench(browser, origin) {
  const calls = await roundTrips(browser, origin);
  const opens = await openToReady(browser, origin);
  console.log("surface benchmark:");
  console.log(`  backend call round trip, frame → bridge → fake backend → frame: median ${quantile(calls, 0.5).toFixed(2)} ms, p99 ${quantile(calls, 0.99).toFixed(2)} ms over ${CALLS} calls`);
  console.log(`  opening a surface tab to its ready message: median ${quantile(opens, 0.5).toFixed(0)} ms of ${OPENS} (fastest ${Math.min(...opens).toFixed(0)} ms)`);
}
