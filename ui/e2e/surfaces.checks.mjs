// Surface tabs in Chromium: frame states under a fake clock, the bridge's checks of window and
// origin, isolation between two surfaces, reinstalls, every refusal of the bridge, and the tab's
// screenshots in both themes. The surfaces page's flows are in surfaces-page.checks.mjs.
import { join } from "node:path";
import { settled } from "./harness.mjs";
import { contentOf, expectEqual, frameOf, mainWindow, origins, surfaceView, viewOf, waitState } from "./surfaces.fixture.mjs";
import { checks as pageChecks } from "./surfaces-page.checks.mjs";

const START = new Date("2026-12-16T09:00:00Z");

// The installed clock runs until it is paused, so it starts well before the pause: on a loaded
// machine a second can pass between the two calls, and a pause in the past is refused.
async function pausedClock(page) {
  await page.clock.install({ time: new Date(START.getTime() - 60_000) });
  await page.clock.pauseAt(new Date(START.getTime() + 1000));
}

async function openTab(page, label) {
  await page.getByRole("tab", { name: label }).click();
}

export const checks = [];

checks.push([
  "a frame that loads but stays silent is stale 4 s after its load; its ready message then wins",
  async (page, { origin, artifacts }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("quiet", { entry: "silent.html" })], { quiet: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Quiet tab");
    const frame = await contentOf(page, "Quiet");
    await page.getByText("Starting Quiet v1.0.0…").waitFor();
    await page.clock.runFor(3900);
    await waitState(page, "Quiet", "loading");
    await page.clock.runFor(200);
    await waitState(page, "Quiet", "stale");
    // A silent page lacks its ready message: the card says what to post, not to reinstall the same files.
    await page.getByText("Quiet loaded but never said it was ready.").waitFor();
    await page.getByText('parent.postMessage({ channel: "vellumo.surface.v1", view: new URLSearchParams(location.search).get("view"), control: "vellumo.surface.ready" }, "*")').waitFor();
    if (await page.getByText("Quiet did not answer on the bridge.").count()) throw new Error("a silent page got the old-bundle card");
    await page.screenshot({ path: join(artifacts, "surface-stale-silent.png") });
    await frame.evaluate(() => surface.ready());
    await waitState(page, "Quiet", "ready");
    await frame.waitForFunction(() => surface.hellos.length >= 2);
    const hello = await frame.evaluate(() => surface.hellos.at(-1));
    expectEqual(hello, { channel: "vellumo.surface.v1", view: await viewOf(page, "Quiet"), control: "vellumo.host.hello", doors: ["tool.file", "backend.call"] }, "hello");
  },
]);

checks.push([
  "another channel marks the frame stale at once; ready afterwards makes it ready",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("quiet", { entry: "silent.html" })], { quiet: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Quiet tab");
    const frame = await contentOf(page, "Quiet");
    await frame.evaluate(() => surface.post({ channel: "vellumo.surface.v0", view: surface.view, control: "vellumo.surface.ready" }));
    await waitState(page, "Quiet", "stale");
    await page.getByText("Quiet did not answer on the bridge.").waitFor();
    await frame.evaluate(() => surface.ready());
    await waitState(page, "Quiet", "ready");
  },
]);

checks.push([
  "a ready message for a made-up view is ignored, and the stale card names that view",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("quiet", { entry: "silent.html" })], { quiet: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Quiet tab");
    const frame = await contentOf(page, "Quiet");
    await page.getByText("Starting Quiet v1.0.0…").waitFor();
    await frame.evaluate(() => surface.ready("main"));
    await page.clock.runFor(4100);
    await waitState(page, "Quiet", "stale");
    await page.getByText("Its page said ready for the view main, which is not this frame's", { exact: false }).waitFor();
  },
]);

checks.push([
  "a frame whose server never answers fails after 20 s; Try again makes a new element with the same view id",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("hung")], { hung: origins.hang });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Hung tab");
    const view = await viewOf(page, "Hung");
    await page.clock.runFor(19_900);
    await waitState(page, "Hung", "loading");
    await page.clock.runFor(200);
    await waitState(page, "Hung", "failed");
    await page.getByText("Hung did not load. Its page is served from").waitFor();
    await page.getByText("hung/index.html", { exact: true }).waitFor();
    const before = await frameOf(page, "Hung").elementHandle();
    await page.getByRole("button", { name: "Try again" }).click();
    await waitState(page, "Hung", "loading");
    expectEqual(await before.evaluate((e) => e.isConnected), false, "the old frame element is gone");
    expectEqual(await viewOf(page, "Hung"), view, "view id across Try again");
  },
]);

checks.push([
  "a missing entry file shows the failed overlay, not the stale one, without waiting for a limit",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("gone", { entry: "nothing.html" })], { gone: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Gone tab");
    await waitState(page, "Gone", "failed");
    await page.getByText("Gone did not load. Its page is served from").waitFor();
  },
]);

checks.push([
  "two surfaces on two origins: one cannot reach the other's frame, nor be heard speaking for it",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("quiet", { entry: "silent.html" }), surfaceView("other", { entry: "silent.html" })], {
      quiet: origins.a,
      other: origins.b,
    });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Quiet tab");
    const quiet = await contentOf(page, "Quiet");
    await openTab(page, "Other tab");
    const other = await contentOf(page, "Other");
    const quietView = await viewOf(page, "Quiet");
    const reach = await other.evaluate(() => {
      try {
        return String(parent.frames[0].document.title);
      } catch (e) {
        return e.name;
      }
    });
    expectEqual(reach, "SecurityError", "reaching the other surface's document");
    expectEqual(await other.evaluate(() => window.__VELLUMO_SHELL__ === undefined), true, "no command bridge in a frame");
    // Speaking with the other surface's view id: a ready and a backend call.
    await other.evaluate((view) => {
      surface.ready(view);
      surface.post({ channel: "vellumo.surface.v1", view, id: "x1", verb: "backend.call", payload: { method: "echo" } });
    }, quietView);
    await page.waitForTimeout(300);
    await waitState(page, "Quiet", "loading");
    expectEqual(await other.evaluate(() => surface.replies.length), 0, "replies heard by the other frame");
    expectEqual(await quiet.evaluate(() => surface.replies.length), 0, "replies sent to the quiet frame");
    const calls = await page.evaluate(() => window.__fakeCalls.filter(([c]) => c === "surface_backend_call").length);
    expectEqual(calls, 0, "backend calls made");
    // A message from the page itself is no frame's either.
    await page.evaluate((view) => window.postMessage({ channel: "vellumo.surface.v1", view, control: "vellumo.surface.ready" }, "*"), quietView);
    await page.waitForTimeout(200);
    await waitState(page, "Quiet", "loading");
  },
]);

checks.push([
  "the right window on the wrong origin is ignored and hears nothing",
  async (page, { origin }) => {
    await pausedClock(page);
    await mainWindow(page, [surfaceView("quiet", { entry: "silent.html" })], { quiet: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Quiet tab");
    const first = await contentOf(page, "Quiet");
    const view = await viewOf(page, "Quiet");
    await first.evaluate(({ to, view }) => location.assign(`${to}/silent.html?view=${view}`), { to: origins.b, view }).catch(() => {});
    let frame;
    for (let i = 0; i < 100 && !frame; i++) {
      frame = page.frames().find((f) => f.url().startsWith(origins.b));
      if (!frame) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    if (!frame) throw new Error("the frame did not move");
    await frame.waitForFunction(() => window.surface !== undefined);
    expectEqual(new URL(frame.url()).origin, origins.b, "the frame moved");
    await frame.evaluate(() => {
      surface.ready();
      surface.post({ channel: "vellumo.surface.v1", view: surface.view, id: "x1", verb: "backend.call", payload: { method: "echo" } });
    });
    await page.waitForTimeout(300);
    await waitState(page, "Quiet", "loading");
    expectEqual(await frame.evaluate(() => [surface.hellos.length, surface.replies.length]), [0, 0], "hellos and replies heard");
  },
]);

checks.push([
  "a reinstall makes a new frame with a new view id; an equal list keeps the running one",
  async (page, { origin }) => {
    await mainWindow(page, [surfaceView("notes")], { notes: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Notes tab");
    await waitState(page, "Notes", "ready");
    const first = await contentOf(page, "Notes");
    await first.evaluate(() => (window.marker = "kept"));
    const view = await viewOf(page, "Notes");
    // The list is read again and drawn; an equal one must leave the frame as it was.
    const lists = await page.evaluate(() => window.__fakeCalls.filter(([c]) => c === "surfaces_list").length);
    await page.evaluate(() => window.__fakeEmit("surfaces://changed", null));
    await page.waitForFunction((n) => window.__fakeCalls.filter(([c]) => c === "surfaces_list").length > n, lists);
    await settled(page);
    expectEqual(await (await contentOf(page, "Notes")).evaluate(() => window.marker), "kept", "the frame after an equal list");
    await page.evaluate(() => {
      window.__surfaces = window.__surfaces.map((s) => ({ ...s, installed_at: s.installed_at + 60 }));
      window.__fakeEmit("surfaces://changed", null);
    });
    await page.waitForFunction((old) => {
      const src = document.querySelector('iframe[title^="Notes"]')?.getAttribute("src");
      return src && new URL(src).searchParams.get("view") !== old;
    }, view);
    await waitState(page, "Notes", "ready");
    const next = await viewOf(page, "Notes");
    if (!/^[0-9a-f]{32}$/.test(next) || next === view) throw new Error(`new view id ${next} after ${view}`);
    expectEqual(await (await contentOf(page, "Notes")).evaluate(() => window.marker ?? null), null, "the frame after a reinstall");
  },
]);

checks.push([
  "the bridge answers its requests and refuses every malformed one, with the frame's own surface id",
  async (page, { origin }) => {
    await mainWindow(page, [surfaceView("notes")], { notes: origins.a });
    await page.goto(`${origin}/index.html`);
    await openTab(page, "Notes tab");
    await waitState(page, "Notes", "ready");
    const frame = await contentOf(page, "Notes");
    const ask = (fields) => frame.evaluate((f) => surface.request(f).then(({ channel, view, ...rest }) => rest), fields);
    const cases = [
      [{ id: undefined, verb: "backend.call", payload: { method: "echo" } }, { id: "", ok: false, error: "malformed request: it carries no id, so the answer could not be attributed" }],
      [{ id: "u", verb: "fs.read" }, { id: "u", ok: false, error: "'fs.read' is not a surface verb — a surface may ask for tool.file, backend.call and nothing else" }],
      [{ id: "p", verb: " backend.call ", payload: { method: "echo", params: { n: 1 } } }, { id: "p", ok: true, result: { surfaceId: "notes", request: { method: "echo", params: { n: 1 } } } }],
      [{ id: "e", verb: "backend.call", payload: { method: "echo", extra: 1 } }, { id: "e", ok: false, error: "a backend call carries a method and params, nothing else (found extra)" }],
      [{ id: "m", verb: "backend.call", payload: { params: {} } }, { id: "m", ok: false, error: "a backend call must name a method — a call without one names nothing to run" }],
      [{ id: "n", verb: "backend.call" }, { id: "n", ok: false, error: 'a backend call must name a method the surface declared, for example { "method": "<surface.method>", "params": {} }' }],
      [{ id: "z", verb: "backend.call", payload: { method: "echo" } }, { id: "z", ok: true, result: { surfaceId: "notes", request: { method: "echo", params: null } } }],
      [{ id: "f", verb: "tool.file", payload: { mode: "save", directory: true } }, { id: "f", ok: true, result: { path: null } }],
    ];
    for (const [fields, reply] of cases) expectEqual(await ask(fields), reply, JSON.stringify(fields));
    const dialogs = await page.evaluate(() => window.__fakeCalls.filter(([c]) => c.startsWith("shell:dialog")));
    expectEqual(dialogs, [["shell:dialog_save", { title: "Notes: Save as…" }]], "the save dialog");
    await frame.waitForFunction(() => surface.palettes.length > 0);
    const palette = await frame.evaluate(() => surface.palettes.at(-1).palette);
    expectEqual([palette.palette_id, palette.tokens.accent], ["vellumo", "#c77d4c"], "the palette sent");
    expectEqual(await page.getByRole("tab", { name: "Notes tab" }).getAttribute("title"), "Notes v1.0.0 — a surface you installed. It runs as you, with your rights", "hint");
  },
]);

for (const theme of ["dark", "light"]) {
  checks.push([
    `a surface tab with its palette, ${theme}`,
    async (page, { origin, artifacts }) => {
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.addInitScript(`try { localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)}); } catch (e) {}`);
      await mainWindow(page, [surfaceView("notes"), surfaceView("quiet", { entry: "silent.html", contributes: [] })], { notes: origins.a, quiet: origins.b });
      await page.goto(`${origin}/index.html`);
      await openTab(page, "Notes tab");
      await waitState(page, "Notes", "ready");
      const frame = await contentOf(page, "Notes");
      await frame.waitForFunction(() => surface.palettes.length > 0);
      const base = await frame.evaluate(() => surface.palettes.at(-1).palette.tokens.base);
      expectEqual(base, theme === "dark" ? "#1b1511" : "#fdf8f1", "the palette's base for the theme");
      await settled(page);
      await page.screenshot({ path: join(artifacts, `surface-tab-${theme}.png`) });
      // Switching the theme re-sends the palette in the other theme's colours.
      const other = theme === "dark" ? "light" : "dark";
      await page.getByTitle("Vellumo menu — settings").click();
      await page.getByTitle(`Use the ${other} palette`).click();
      await frame.waitForFunction((b) => surface.palettes.at(-1).palette.tokens.base === b, other === "dark" ? "#1b1511" : "#fdf8f1");
    },
  ]);
}

checks.push(...pageChecks);
