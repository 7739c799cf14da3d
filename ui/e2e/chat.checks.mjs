// The chat tab against a scripted bridge: a command table with threads and messages in memory,
// and events the check fires. Each check drives the page as a person would.
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { settled } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fakeBridge = await readFile(join(here, "fake-bridge.js"), "utf8");
const chatBackend = await readFile(join(here, "chat-backend.js"), "utf8");

export async function openChat(page, origin, { seed = "null", theme = "dark", size = { width: 1440, height: 900 } } = {}) {
  await page.setViewportSize(size);
  await page.addInitScript(`try { localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)}); } catch (e) {}`);
  await page.addInitScript(`${chatBackend}(${seed});`);
  await page.addInitScript(`${fakeBridge}("main", window.__chatAnswers);`);
  await page.goto(`${origin}/index.html`);
  await page.getByTestId("chat-screen").waitFor();
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

const calls = (page, names) => page.evaluate((names) => window.__fakeCalls.filter(([c]) => names.includes(c)), names);
const streams = (page) => page.evaluate(() => window.__streams);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeEmit(e, p), [event, payload]);

// The seeded thread with a tool round, opened and drawn to its last answer.
async function openToolThread(page, origin, options = {}) {
  await openChat(page, origin, { ...options, seed: TOOL_THREAD });
  await page.getByText("Timer surface").first().click();
  await page.getByText("second answer").waitFor();
}

async function send(page, text) {
  const box = page.getByLabel("Message", { exact: true });
  await box.fill(text);
  await box.press("Enter");
}

// Sends and waits for the request; answers its ids.
export async function sendAndStream(page, text) {
  const before = (await streams(page)).length;
  await send(page, text);
  await page.waitForFunction((n) => window.__streams.length > n, before);
  const s = (await streams(page)).at(-1);
  return { request_id: s.requestId, thread_id: s.threadId, stream: s };
}

const delta = (page, ids, text) => emit(page, "chat://delta", { ...ids, seq: 1, text });
const done = async (page, ids, text) => {
  await page.evaluate(([t, text]) => window.__chat.append(t, "assistant", text, JSON.stringify({ model: "tiny", elapsed_ms: 1234 })), [ids.thread_id, text]);
  await emit(page, "chat://done", { ...ids, text });
};

// A thread of user, assistant, user, a tool round and its tool message, and the final reply.
const TOOL_THREAD = `(chat) => {
  const t = chat.create("Timer surface");
  chat.append(t.thread_id, "user", "one");
  chat.append(t.thread_id, "assistant", "first answer", JSON.stringify({ model: "tiny" }));
  chat.append(t.thread_id, "user", "two");
  chat.append(t.thread_id, "assistant", "let me look", JSON.stringify({ tool_round: true }));
  chat.append(t.thread_id, "tool", "index.html", JSON.stringify({ tool: "surface_read", call_id: "call_1", ok: true, summary: "read index.html" }));
  chat.append(t.thread_id, "assistant", "second answer", JSON.stringify({ model: "tiny", elapsed_ms: 2400 }));
}`;

export const checks = [];

checks.push([
  "chat: a first send creates the thread, titles it, stores the turn, then streams with the system prompt",
  async (page, { origin }) => {
    await openChat(page, origin);
    const ids = await sendAndStream(page, "Build me a pomodoro timer");
    const order = (await calls(page, ["chat_thread_create", "chat_thread_rename", "chat_message_append", "llm_chat_stream"])).map(([c, a]) => [c, a.title ?? a.role ?? ""]);
    expectEqual(order, [["chat_thread_create", "Build me a pomodoro timer"], ["chat_message_append", "user"], ["llm_chat_stream", ""]], "order");
    expectEqual(ids.stream.messages, [{ role: "user", content: "Build me a pomodoro timer" }], "history");
    expect(ids.stream.system.startsWith("You are Lumo"), "system prompt opens with the persona");
    expect(ids.stream.system.includes("LANGUAGE\nReply in Thai (th)."), "system prompt carries the language preference");
    expectEqual(ids.stream.providerId, "local", "provider");
    await page.getByRole("status", { name: "Lumo is thinking" }).waitFor();
    await page.getByRole("button", { name: "Pomodoro" }).or(page.getByText("Build me a pomodoro timer").first()).first().waitFor();
  },
]);

checks.push([
  "chat: a burst of deltas is one update of the reply; done replaces it with the stored message",
  async (page, { origin }) => {
    await openChat(page, origin);
    const ids = await sendAndStream(page, "count");
    const whole = Array.from({ length: 30 }, (_, i) => `w${i} `).join("").trim();
    const seen = await page.evaluate(async ([ids, whole]) => {
      const seen = [];
      const transcript = document.querySelector('[data-testid="transcript"]');
      const read = () => [...transcript.querySelectorAll('[data-role="assistant"] .md-content')].at(-1)?.textContent ?? "";
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const observer = new MutationObserver(() => seen.at(-1) !== read() && seen.push(read()));
      observer.observe(transcript, { subtree: true, childList: true, characterData: true });
      for (let i = 0; i < 30; i++) window.__fakeEmit("chat://delta", { ...ids, seq: i + 1, text: `w${i} ` });
      // Until the whole text is drawn (or long past when it should be), then a few frames more
      // for any update after it.
      const started = performance.now();
      while (read().trim() !== whole && performance.now() - started < 10_000) await frame();
      for (let f = 0; f < 3; f++) await frame();
      observer.disconnect();
      return seen.filter(Boolean);
    }, [{ request_id: ids.request_id, thread_id: ids.thread_id }, whole]);
    expectEqual(seen.map((s) => s.trim()), [whole], "updates of the live reply");
    await page.getByRole("button", { name: "Stop the reply" }).waitFor();
    await done(page, ids, whole);
    await page.getByRole("button", { name: "Send", exact: true }).waitFor();
    await page.getByText("1.2s").waitFor();
  },
]);

checks.push([
  "chat: a cancel shows 'Stopped — what arrived is saved' or 'Stopped before the reply began'",
  async (page, { origin }) => {
    await openChat(page, origin);
    let ids = await sendAndStream(page, "first");
    await delta(page, ids, "partial");
    await page.getByRole("button", { name: "Stop the reply" }).click();
    expectEqual(await page.evaluate(() => window.__cancels), [ids.request_id], "cancelled request");
    await emit(page, "chat://cancelled", { ...ids, text: "partial" });
    await page.getByText("Stopped — what arrived is saved").waitFor();
    await page.keyboard.press("Control+n");
    ids = await sendAndStream(page, "second");
    await emit(page, "chat://cancelled", { ...ids, text: "" });
    await page.getByText("Stopped before the reply began").waitFor();
  },
]);

checks.push([
  "chat: a failed reply stays with its text and error; Retry cuts back to the user turn and asks again",
  async (page, { origin }) => {
    await openChat(page, origin);
    const ids = await sendAndStream(page, "explain");
    await delta(page, ids, "half an ans");
    await emit(page, "chat://failed", { ...ids, message: "the provider hung up — nothing more arrived" });
    await page.getByText("the reply stopped early — what arrived is above").waitFor();
    await page.getByRole("alert").getByText("the provider hung up — nothing more arrived").waitFor();
    await page.getByText("half an ans").waitFor();
    await page.getByText("the reply stopped early — what arrived is above").getByRole("button", { name: "Retry" }).click();
    await page.waitForFunction(() => window.__streams.length === 2);
    expectEqual((await calls(page, ["chat_messages_truncate"])).map(([, a]) => a.keepSeq), [1], "keepSeq");
    expectEqual((await streams(page))[1].messages, [{ role: "user", content: "explain" }], "history");
    await page.getByText("half an ans").waitFor({ state: "detached" });
  },
]);

checks.push([
  "chat: regenerate and edit send the right history after the right cut",
  async (page, { origin }) => {
    await openToolThread(page, origin);
    const last = page.locator('[data-role="assistant"]').last();
    await last.hover();
    await last.getByRole("button", { name: "Retry" }).click();
    await page.waitForFunction(() => window.__streams.length === 1);
    expectEqual((await calls(page, ["chat_messages_truncate"])).map(([, a]) => a.keepSeq), [3], "regenerate keepSeq");
    const history = [{ role: "user", content: "one" }, { role: "assistant", content: "first answer" }, { role: "user", content: "two" }];
    expectEqual((await streams(page))[0].messages, history, "regenerate history");
    const s = (await streams(page))[0];
    await done(page, { request_id: s.requestId, thread_id: s.threadId }, "third answer");
    await page.getByText("third answer").waitFor();
    const first = page.locator('[data-role="user"]').first();
    await first.hover();
    await first.getByRole("button", { name: "Edit" }).click();
    const box = page.getByLabel("Edit your message");
    await box.fill("   ");
    await box.press("Enter");
    await box.fill("uno");
    await box.press("Enter");
    await page.waitForFunction(() => window.__streams.length === 2);
    expectEqual((await calls(page, ["chat_messages_truncate"])).map(([, a]) => a.keepSeq), [3, 0], "edit keepSeq");
    expectEqual((await streams(page))[1].messages, [{ role: "user", content: "uno" }], "edit history");
    await page.getByText("first answer").waitFor({ state: "detached" });
  },
]);

checks.push([
  "chat: Escape stops the reply only when nothing else claims it",
  async (page, { origin }) => {
    await openChat(page, origin, { seed: TOOL_THREAD });
    const ids = await sendAndStream(page, "go");
    await delta(page, ids, "working");
    const cancels = () => page.evaluate(() => window.__cancels ?? []);
    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor({ state: "detached" });
    const search = page.getByLabel("Search conversations by title or content");
    await search.fill("timer");
    await search.press("Escape");
    expectEqual(await search.inputValue(), "", "search cleared");
    await page.getByTitle("Click to rename this conversation").click();
    await page.getByLabel("Conversation title").press("Escape");
    expectEqual(await cancels(), [], "no cancel while Escape was claimed");
    await page.getByTestId("transcript").focus();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => (window.__cancels ?? []).length === 1);
    expectEqual(await cancels(), [ids.request_id], "Escape cancelled the reply");
  },
]);

checks.push([
  "chat: Stop while a tool runs shows at once that the reply is stopping and which tool it waits for",
  async (page, { origin, artifacts }) => {
    await openChat(page, origin);
    const ids = await sendAndStream(page, "build my surface");
    await delta(page, ids, "Building it now.");
    await emit(page, "chat://tool-started", { ...ids, tool: "surface_build", call_id: "c1" });
    await page.getByRole("button", { name: "Stop the reply" }).click();
    await page.getByText("Stopping — waiting for surface_build to end. Nothing new starts after it.").waitFor();
    expectEqual(await page.evaluate(() => window.__cancels ?? []), [ids.request_id], "the cancel was asked for");
    await page.screenshot({ path: join(artifacts, "chat-stopping.png") });
  },
]);

checks.push([
  "chat: switching to a surface tab mid-reply keeps the live text, the Stop button and the send guard",
  async (page, { origin }) => {
    const seed = `(chat) => { chat.surfaces = [{ surface_id: "notes", name: "Notes", version: "1.0.0", install_dir: "/tmp/s/notes", entry: "index.html",
      contributes: [], has_backend: false, methods: [], installed_at: 1, origin: { kind: "local", repo: null, commit: null, workbench: null, dirty: false, description: "local" } }]; }`;
    await openChat(page, origin, { seed });
    const ids = await sendAndStream(page, "build notes");
    await delta(page, ids, "before ");
    await page.getByText("before").waitFor();
    await page.getByRole("tab", { name: /Notes/ }).click();
    await page.getByTestId("chat-screen").waitFor({ state: "detached" });
    await delta(page, ids, "while away");
    await emit(page, "chat://tool", { ...ids, tool: "surface_create", call_id: "c1", ok: true, summary: "scaffolded notes" });
    await page.getByRole("tab", { name: /Chat/ }).click();
    await page.getByText("before while away").waitFor();
    // The tool row follows the text it closes, as the stored messages will draw it.
    await page.locator('[data-role="tool"]').getByText("scaffolded notes").waitFor();
    await page.getByRole("button", { name: "Stop the reply" }).waitFor();
    // A send that goes out empties the box at once, so a kept draft and no new request, a few
    // frames on, is the guard holding.
    await send(page, "a second turn");
    expectEqual(await page.getByLabel("Message", { exact: true }).inputValue(), "a second turn", "the draft of a refused send");
    await settled(page);
    expectEqual((await streams(page)).length, 1, "no second request into a streaming thread");
  },
]);

checks.push([
  "chat: a refused request shows as a failed reply with Retry, and a reload drops it",
  async (page, { origin }) => {
    await openChat(page, origin);
    await page.evaluate(() => (window.__chat.refuseStream = "no chat thread 't9' — the reply would have nowhere to live"));
    await send(page, "hello");
    await page.getByText("the reply stopped early — what arrived is above").waitFor();
    await page.getByRole("alert").getByText("no chat thread 't9'", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Send", exact: true }).waitFor();
    await page.keyboard.press("Control+n");
    await page.getByText("hello").first().click();
    await page.locator('[data-role="user"]').getByText("hello").waitFor();
    await page.getByText("the reply stopped early — what arrived is above").waitFor({ state: "detached" });
  },
]);

// Kettle (twenty questions and answers) and Teapot (one of each).
const TWO_THREADS = `(chat) => {
  const kettle = chat.create("Kettle");
  for (let i = 0; i < 20; i++) {
    chat.append(kettle.thread_id, "user", "Question " + i);
    chat.append(kettle.thread_id, "assistant", "Answer " + i + ".");
  }
  const teapot = chat.create("Teapot");
  chat.append(teapot.thread_id, "user", "teapot question");
  chat.append(teapot.thread_id, "assistant", "teapot answer");
}`;

for (const newestFirst of [false, true])
  checks.push([
    `chat: a thread whose read fails ${newestFirst ? "after its newest rows" : "before any row"} refuses a send with the read's error, sends nothing, and reads again`,
    async (page, { origin, artifacts }) => {
      await openChat(page, origin, { seed: TWO_THREADS });
      await page.getByText("Teapot").first().click();
      await page.getByText("teapot answer").waitFor();
      await page.evaluate((newestFirst) => Object.assign(window.__chat, { failRead: "Kettle", newestFirst }), newestFirst);
      await page.getByText("Kettle").first().click();
      const again = page.getByRole("button", { name: "Read again" });
      await again.waitFor();
      if (newestFirst) await page.getByText("Answer 19.").waitFor();
      expect(!(await page.getByText("teapot answer").count()), "the thread left is drawn under the thread that failed");
      await settled(page);
      await page.screenshot({ path: join(artifacts, `chat-read-failed${newestFirst ? "-newest" : ""}.png`) });

      await send(page, "next");
      await page.getByRole("alert").filter({ hasNotText: "Read again" }).getByText("the store is locked").waitFor();
      expectEqual(await page.getByLabel("Message", { exact: true }).inputValue(), "next", "the draft given back");
      expectEqual((await calls(page, ["chat_message_append", "llm_chat_stream"])).length, 0, "calls that store or send a turn");

      await page.evaluate(() => (window.__chat.failRead = null));
      await again.click();
      await again.waitFor({ state: "detached" });
      await page.getByLabel("Message", { exact: true }).press("Enter");
      await page.waitForFunction(() => window.__streams.length === 1);
      const history = (await streams(page))[0].messages;
      expectEqual([history.length, history[0], history.at(-1)], [41, { role: "user", content: "Question 0" }, { role: "user", content: "next" }], "the history sent");
    },
  ]);

checks.push([
  "chat: at 900 px the header shows the rail button, hides copy and export, and the rail is a drawer",
  async (page, { origin, artifacts }) => {
    await openChat(page, origin, { seed: TOOL_THREAD, size: { width: 900, height: 720 } });
    await page.getByRole("button", { name: "Show conversations" }).first().waitFor();
    expect(!(await page.getByRole("button", { name: "Copy transcript" }).isVisible()), "copy hidden");
    expect(!(await page.getByRole("button", { name: "Export conversation" }).isVisible()), "export hidden");
    expect(!(await page.getByText("Timer surface").first().isVisible()), "rail hidden");
    await page.getByRole("button", { name: "Show conversations" }).first().click();
    await page.getByText("Timer surface").first().waitFor();
    await page.screenshot({ path: join(artifacts, "chat-900-drawer.png") });
  },
]);

for (const theme of ["dark", "light"]) {
  checks.push([
    `chat screenshots, ${theme}: the empty state and a streamed thread with a tool activity`,
    async (page, { origin, artifacts }) => {
      await openChat(page, origin, { seed: TOOL_THREAD, theme });
      await page.getByText("Hello again — Lumo here.", { exact: false }).waitFor();
      await settled(page);
      await page.screenshot({ path: join(artifacts, `chat-empty-${theme}.png`) });
      await page.getByText("Timer surface").first().click();
      await page.getByText("second answer").waitFor();
      const ids = await sendAndStream(page, "Add a **start** button");
      await emit(page, "chat://tool", { ...ids, tool: "surface_write", call_id: "c2", ok: true, summary: "wrote index.html" });
      await delta(page, ids, "I added a start button to `index.html`:\n\n- it starts the timer\n- it turns into **Pause**");
      await page.getByText("wrote index.html", { exact: true }).waitFor();
      await settled(page);
      await page.screenshot({ path: join(artifacts, `chat-streaming-${theme}.png`) });
    },
  ]);
}

checks.push([
  "chat in browser preview: the first-run greeting and the setup card",
  async (page, { origin, artifacts }) => {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${origin}/index.html`);
    await page.getByText("Hello, I'm Lumo — the tanuki who lives in Vellumo.", { exact: false }).waitFor();
    await page.getByText("Set up the model I think with").first().waitFor();
    await settled(page);
    await page.screenshot({ path: join(artifacts, "chat-first-run-dark.png") });
  },
]);

checks.push([
  "chat: every endless animation stands still while the window is not focused or hidden, and runs again once it is",
  async (page, { origin }) => {
    await openToolThread(page, origin);
    const ids = await sendAndStream(page, "Add a **start** button");
    await page.getByText("is thinking", { exact: true }).waitFor();
    const endless = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.effect?.getTiming().iterations === Infinity)
          .map((a) => `${a.animationName ?? "animation"}:${a.playState}`),
      );
    const states = async () => [...new Set((await endless()).map((s) => s.split(":")[1]))];
    expect((await endless()).length >= 3, `the thinking dots animate: ${await endless()}`);
    expectEqual(await states(), ["running"], "focused");
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    expectEqual(await states(), ["paused"], "another window focused");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await delta(page, ids, "Here is `the code`:\n\n```ts\nconst x = 1;\n");
    await page.getByText("writing").waitFor();
    expectEqual(await states(), ["running"], "focused again, with the caret and the writing dot");
    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expectEqual(await states(), ["paused"], "hidden");
  },
]);

// Boxes of what a layout fault would hide or misplace, in page pixels.
const box = (page, selector) => page.locator(selector).first().boundingBox();
const overlaps = (a, b) => a && b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

checks.push([
  "chat: scrolling up a long thread keeps all the reader scrolled while older blocks come in",
  async (page, { origin }) => {
    const seed = `(chat) => {
      const t = chat.create("A long thread");
      for (let i = 0; i < 300; i++) {
        chat.append(t.thread_id, "user", "Question " + i);
        chat.append(t.thread_id, "assistant", "Answer " + i + ".\\n\\n- start and pause\\n- a tick every second");
      }
    }`;
    await openChat(page, origin, { seed });
    await page.getByText("A long thread").first().click();
    await page.getByText("Answer 299.").waitFor();
    // Each step scrolls 400 px, and 400 px more once the transcript has seen the first scroll and
    // before it draws what that scroll brings in: a row on screen moves down by all 800 px.
    const moves = await page.evaluate(async () => {
      const el = document.querySelector('[data-testid="transcript"]');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const moves = [];
      for (let i = 0; i < 20 && el.scrollTop > 2000; i++) {
        const top = el.getBoundingClientRect().top + 100;
        const row = [...el.querySelectorAll("[data-role]")].find((r) => r.getBoundingClientRect().top > top);
        const before = row.getBoundingClientRect().top;
        el.addEventListener("scroll", () => (el.scrollTop -= 400), { once: true });
        el.scrollTop -= 400;
        for (let f = 0; f < 4; f++) await frame();
        if (row.isConnected) moves.push(Math.round(row.getBoundingClientRect().top - before));
      }
      return moves;
    });
    expect(moves.length >= 10 && moves.every((px) => Math.abs(px - 800) <= 2), `a row moved by ${moves.join(", ")} px`);
  },
]);

checks.push([
  "layout: the composer shows its focus on its own border, clear of the context row, and a user bubble is followed by the gap of any turn",
  async (page, { origin }) => {
    await openToolThread(page, origin);
    await page.getByLabel("Message", { exact: true }).focus();
    const outline = await page.getByLabel("Message", { exact: true }).evaluate((box) => getComputedStyle(box).outlineStyle);
    expectEqual(outline, "none", "the focused message box's outline");
    const gaps = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('[data-testid="transcript"] [data-role]')];
      // What a person sees of a user row is its bubble.
      const seen = (row) => (row.dataset.role === "user" ? row.firstElementChild : row).getBoundingClientRect();
      return rows.slice(0, -1).map((row, i) => [row.dataset.role, Math.round(rows[i + 1].getBoundingClientRect().top - seen(row).bottom)]);
    });
    const after = (role) => [...new Set(gaps.filter(([r]) => r === role).map(([, gap]) => gap))];
    expectEqual(after("user"), after("assistant"), `the gaps after user rows and after assistant rows (${JSON.stringify(gaps)})`);
  },
]);

for (const theme of ["dark", "light"]) {
  for (const size of [{ width: 1440, height: 900 }, { width: 1440, height: 800 }, { width: 960, height: 600 }]) {
    const name = `${size.width}x${size.height}-${theme}`;
    checks.push([
      `layout at ${name}: the greeting from its top, the setup card as wide as it, the rail footer whole`,
      async (page, { origin, artifacts }) => {
        await page.setViewportSize(size);
        await page.addInitScript(`try { localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)}); } catch (e) {}`);
        await page.goto(`${origin}/index.html`);
        await page.getByText("Set up the model I think with").first().waitFor();
        await settled(page);
        await page.screenshot({ path: join(artifacts, `layout-first-run-${name}.png`) });
        const greeting = await box(page, ".lumo-voice");
        const card = await box(page, ".lumo-setup");
        const transcript = await box(page, '[data-testid="transcript"]');
        expect(greeting.y >= transcript.y, `the greeting's top (${greeting.y}) is below the transcript's (${transcript.y})`);
        expect(Math.abs(card.x - greeting.x) < 1 && Math.abs(card.width - greeting.width) < 1, `card ${JSON.stringify(card)} lines up with the greeting ${JSON.stringify(greeting)}`);
        if (size.width > 900) {
          const cut = await page.evaluate(() =>
            [...document.querySelectorAll('nav[aria-label="Conversations"] footer p')].filter((p) => p.scrollWidth > p.clientWidth + 1 || p.scrollHeight > p.clientHeight + 1).map((p) => p.textContent),
          );
          expectEqual(cut, [], "rail footer texts cut");
        }
      },
    ]);
    checks.push([
      `layout at ${name}: the Stopped notice clears the composer's model label, and charts keep their size`,
      async (page, { origin, artifacts }) => {
        await openToolThread(page, origin, { theme, size });
        const ids = await sendAndStream(page, "Chart it");
        const arrived =
          'Two bars and a line:\n\n```vellumo-ui\nroot = Stack([Bars([{ label: "app", value: 12 }, { label: "core", value: 7 }], "Commits"), Line([3, 5, 4, 8], ["Mon", "Tue", "Wed", "Thu"], "Runs")])\n```\n';
        await delta(page, ids, arrived);
        await page.locator("figure svg").nth(1).waitFor();
        const charts = await page.evaluate(() => [...document.querySelectorAll("figure svg")].map((svg) => svg.getBoundingClientRect().height));
        expect(charts.length === 2 && charts.every((h) => h <= 130), `chart heights ${charts}`);
        await page.getByRole("button", { name: "Stop the reply" }).click();
        // As the desktop program does, what arrived is stored before the stop is announced.
        await page.evaluate(([t, text]) => window.__chat.append(t, "assistant", text, JSON.stringify({ model: "tiny", stopped: true })), [ids.thread_id, arrived]);
        await emit(page, "chat://cancelled", { ...ids, text: arrived });
        const notice = page.getByText("Stopped — what arrived is saved", { exact: true });
        await notice.waitFor();
        // The stored reply rises in; the picture is of it risen.
        await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity));
        await page.screenshot({ path: join(artifacts, `layout-stopped-${name}.png`) });
        const label = await box(page, '[title="The model that will answer in this conversation"]');
        expect(!overlaps(await notice.boundingBox(), label), "the notice leaves the model label in view");
      },
    ]);
  }
}
