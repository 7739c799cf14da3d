// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../platform/appStore";
import { installWebLocks } from "../../test/webLocks";
import { chatBackend } from "../../test/chatBackend";
import type { ChatMessageView } from "../../api/views";
import type { InvokeOptions } from "../../platform/adapter";
import { installFakeBridge, type Args, type FakeBridge } from "../../test/fakeBridge";
import { TEXTS } from "./chatBase";
import { drawnRows } from "./chatText";
import { createChatController, type ChatController } from "./chatController";

let fake: FakeBridge;
let backend: ReturnType<typeof chatBackend>;
let chat: ChatController;
let frames: (() => void)[];
let ids: number;

async function until(check: () => boolean | void) {
  await vi.waitFor(() => {
    if (check() === false) throw new Error("not yet");
  });
}
const state = () => chat.store.getState();
const drawn = () => drawnRows(state());
const frame = () => frames.splice(0).forEach((cb) => cb());
const draft = (text: string) => useAppStore.getState().setChatDraft(text);
const stream = (i = -1) => backend.state.streams.at(i)!;

beforeEach(() => {
  installWebLocks();
  backend = chatBackend();
  fake = installFakeBridge("main", backend.answers);
  frames = [];
  ids = 0;
  chat = createChatController({
    requestId: () => `r${++ids}`,
    batcher: { now: () => 1e9 + frames.length, schedule: (cb) => frames.push(cb), cancel: () => {} },
  });
  chat.start();
});

afterEach(() => {
  chat.dispose();
  fake.uninstall();
  useAppStore.setState({ surface: "chat", chatThreadId: null, chatDraft: "" });
});

async function firstTurn(text = "Build me a timer") {
  await until(() => state().providers !== null);
  draft(text);
  await chat.send();
  return useAppStore.getState().chatThreadId!;
}

// Thread a (a turn and its answer) left for thread b (one turn), both read whole; answers a's id
// and the bridge's own read of a thread's messages.
async function twoThreads() {
  const a = await firstTurn("in a");
  backend.append(a, "assistant", "answer in a");
  fake.fire("chat://done", { request_id: "r1", thread_id: a, text: "" });
  await until(() => drawn().length === 2 && Object.keys(state().inFlight).length === 0);
  useAppStore.getState().setChatThread(null);
  const b = await firstTurn("in b");
  fake.fire("chat://done", { request_id: "r2", thread_id: b, text: "" });
  await until(() => Object.keys(state().inFlight).length === 0);
  return { a, read: fake.answers.chat_thread_messages as (args: Args) => ChatMessageView[] };
}
const WHOLE_OF_A = [
  { role: "user", content: "in a" },
  { role: "assistant", content: "answer in a" },
  { role: "user", content: "next" },
];

describe("send", () => {
  // Until a thread just opened is read, its rows show the thread left, or only its newest rows.
  it.each([
    ["the thread left", false],
    ["only the newest rows", true],
  ])("a turn sent while a thread just opened shows %s goes out with that thread's whole history", async (_, newestFirst) => {
    const { a, read } = await twoThreads();
    let release = () => {};
    fake.answers.chat_thread_messages = (args: Args, options?: InvokeOptions) => {
      const whole = read(args);
      if (newestFirst) options?.onNewest?.(whole.slice(-1));
      return new Promise((resolve) => (release = () => resolve(whole)));
    };
    useAppStore.getState().setChatThread(a);
    await until(() => drawn().at(-1)?.content === (newestFirst ? "answer in a" : "in b"));
    draft("next");
    const sent = chat.send();
    release();
    await sent;
    expect(stream().threadId).toBe(a);
    expect(stream().messages).toEqual(WHOLE_OF_A);
  });

  it.each([
    ["nothing of it", false],
    ["its newest rows", true],
  ])("a thread whose read failed after showing %s refuses a send, a cut and a copy with the read's error, and reads again", async (_, newestFirst) => {
    const locked = "the store is locked";
    const { a, read } = await twoThreads();
    let failRead: (() => void) | null = null;
    fake.answers.chat_thread_messages = (args: Args, options?: InvokeOptions) => {
      if (args.threadId !== a) return read(args);
      if (newestFirst) options?.onNewest?.(read(args).slice(-1));
      return new Promise((_, reject) => (failRead = () => reject(locked)));
    };
    useAppStore.getState().setChatThread(a);
    await until(() => failRead !== null);
    draft("next");
    const sent = chat.send();
    failRead!();
    await sent;
    const nothingMoreSent = () => {
      expect(backend.state.streams).toHaveLength(2);
      expect(fake.commands().filter((c) => c === "chat_message_append" || c === "chat_messages_truncate")).toHaveLength(2);
      expect(state().error).toBe(locked);
    };
    nothingMoreSent();
    expect(state().readError).toBe(locked);
    expect(useAppStore.getState().chatDraft).toBe("next");
    expect(drawn().map((m) => m.content)).toEqual(newestFirst ? ["answer in a"] : []);

    chat.setError(null);
    chat.retryLive("r1");
    await until(() => state().error !== null && !state().sending);
    nothingMoreSent();
    chat.setError(null);
    await chat.copyTranscript();
    expect(fake.clipboard).toEqual([]);
    nothingMoreSent();

    fake.answers.chat_thread_messages = read;
    await chat.readAgain();
    expect(state()).toMatchObject({ readError: null, error: null });
    expect(drawn().map((m) => m.content)).toEqual(["in a", "answer in a"]);
    await chat.send();
    expect(stream()).toMatchObject({ threadId: a, messages: WHOLE_OF_A });
  });

  it("creates the thread titled from the text, stores the turn, then streams with the system prompt", async () => {
    const threadId = await firstTurn("  Build   me a timer  ");
    const order = fake.commands().filter((c) => c.startsWith("chat_") || c === "llm_chat_stream");
    expect(order.slice(-3)).toEqual(["chat_thread_create", "chat_message_append", "llm_chat_stream"]);
    expect(fake.calls.find(([c]) => c === "chat_thread_create")![1]).toEqual({ title: "Build me a timer" });
    expect(stream()).toMatchObject({ requestId: "r1", providerId: "local", threadId, messages: [{ role: "user", content: "Build   me a timer" }] });
    expect(stream().system).toContain("You are Lumo");
    expect(state().threads![0]!.thread_id).toBe(threadId);
    expect(state().inFlight.r1).toEqual({ threadId, text: "", error: null, activities: [], running: null, stopping: false });
    expect(useAppStore.getState().chatDraft).toBe("");
  });

  it("applies a burst of deltas as one update and flushes before done", async () => {
    const threadId = await firstTurn();
    const updates: string[] = [];
    chat.store.subscribe((s) => updates.push(s.inFlight.r1?.text ?? "(gone)"));
    for (const text of ["Tick", "-", "tock"]) fake.fire("chat://delta", { request_id: "r1", thread_id: threadId, seq: 1, text });
    fake.fire("chat://delta", { request_id: "elsewhere", thread_id: threadId, seq: 1, text: "not ours" });
    frame();
    expect(updates.filter((u) => u !== "").length).toBeGreaterThan(0);
    expect(state().inFlight.r1).toMatchObject({ text: "Tick-tock" });
    fake.fire("chat://delta", { request_id: "r1", thread_id: threadId, seq: 2, text: " done" });
    backend.append(threadId, "assistant", "Tick-tock done");
    fake.fire("chat://done", { request_id: "r1", thread_id: threadId, text: "" });
    // the last delta reached the reply before it left the map
    expect(updates).toContain("Tick-tock done");
    await until(() => drawn().length === 2);
    expect(state().inFlight).toEqual({});
    expect(updates.filter((u) => u === "Tick-tock").length).toBe(1);
  });

  it("applies thousands of deltas handed over in one dispatch as one update on the next frame", async () => {
    const threadId = await firstTurn();
    const texts: string[] = [];
    chat.store.subscribe((s, before) => {
      if (s.inFlight.r1 !== before.inFlight.r1) texts.push(s.inFlight.r1?.text ?? "(gone)");
    });
    // As the desktop program hands over everything that waited for the window: one call, many events.
    for (let i = 0; i < 5000; i++) fake.fire("chat://delta", { request_id: "r1", thread_id: threadId, seq: i + 1, text: `${i % 10}` });
    expect(texts).toEqual([]);
    frame();
    expect(texts).toHaveLength(1);
    expect(texts[0]).toBe("0123456789".repeat(500));
    frame();
    expect(texts).toHaveLength(1);
  });

  it("ignores a send while the active thread streams, and sends in another thread", async () => {
    const first = await firstTurn();
    draft("second question");
    await chat.send();
    expect(backend.state.streams).toHaveLength(1);
    expect(useAppStore.getState().chatDraft).toBe("second question");
    chat.newConversation();
    await firstTurn("other thread");
    expect(backend.state.streams).toHaveLength(2);
    expect(useAppStore.getState().chatThreadId).not.toBe(first);
  });

  it("keeps a refused request as a failed reply, not a stuck stream, and a reload drops it", async () => {
    backend.state.refuseStream = "no chat thread 'x' — the reply would have nowhere to live";
    const threadId = await firstTurn();
    expect(state().inFlight.r1!.error).toBe(backend.state.refuseStream);
    expect(state().error).toBe(backend.state.refuseStream);
    backend.state.refuseStream = null;
    draft("again");
    await chat.send();
    expect(backend.state.streams).toHaveLength(1);
    await chat.reloadMessages(threadId);
    expect(Object.keys(state().inFlight)).toEqual(["r2"]);
  });

  it("puts the text back when the turn could not be stored", async () => {
    await until(() => state().providers !== null);
    backend.answers.chat_thread_create = () => {
      throw "the store is locked";
    };
    draft("keep me");
    await chat.send();
    expect(useAppStore.getState().chatDraft).toBe("keep me");
    expect(state().error).toBe("the store is locked");
    expect(state().sending).toBe(false);
  });
});

describe("closing events", () => {
  it.each([
    ["partial text", "Tick", TEXTS.stoppedSaved],
    ["nothing yet", "  ", TEXTS.stoppedEarly],
  ])("a cancel with %s shows its notice", async (_, text, notice) => {
    const threadId = await firstTurn();
    fake.fire("chat://cancelled", { request_id: "r1", thread_id: threadId, text });
    expect(state().toast).toBe(notice);
    await until(() => Object.keys(state().inFlight).length === 0);
  });

  it("keeps the live reply until its stored rows are read, and swaps the two in one update", async () => {
    const threadId = await firstTurn();
    fake.fire("chat://delta", { request_id: "r1", thread_id: threadId, seq: 1, text: "Tick-tock" });
    backend.append(threadId, "assistant", "Tick-tock");
    const shown: string[] = [];
    chat.store.subscribe((s) => shown.push(`${"r1" in s.inFlight ? "live" : ""}${drawnRows(s).some((m) => m.role === "assistant") ? "stored" : ""}`));
    fake.fire("chat://done", { request_id: "r1", thread_id: threadId, text: "Tick-tock" });
    await until(() => Object.keys(state().inFlight).length === 0);
    expect(shown).not.toContain("");
    expect(shown.at(-1)).toBe("stored");
    const reply = drawn().at(-1)!;
    expect(state().streamed).toEqual([{ requestId: "r1", messageIds: [reply.message_id] }]);
    // A cut takes the reply's rows, and the ids they free, away from it.
    chat.retryMessage(reply);
    await until(() => backend.state.streams.length === 2);
    expect(state().streamed).toEqual([]);
  });

  it("keeps a failed reply with its text until retried; retry cuts back to the last user turn", async () => {
    const threadId = await firstTurn();
    fake.fire("chat://delta", { request_id: "r1", thread_id: threadId, seq: 1, text: "half" });
    fake.fire("chat://failed", { request_id: "r1", thread_id: threadId, message: "the provider hung up" });
    expect(state().inFlight.r1).toMatchObject({ text: "half", error: "the provider hung up" });
    expect(state().error).toBe("the provider hung up");
    await until(() => drawn().length === 1);
    chat.retryLive("r1");
    await until(() => backend.state.streams.length === 2);
    expect(fake.calls.find(([c]) => c === "chat_messages_truncate")![1]).toEqual({ threadId, keepSeq: 1 });
    expect(stream().messages).toEqual([{ role: "user", content: "Build me a timer" }]);
    expect(Object.keys(state().inFlight)).toEqual(["r2"]);
  });

  it("drops the thread's failed replies at the next send, so failures never pile up", async () => {
    const threadId = await firstTurn();
    for (const [request, next] of [["r1", "second"], ["r2", "third"]]) {
      fake.fire("chat://failed", { request_id: request, thread_id: threadId, message: "401 unauthorized" });
      draft(next!);
      await chat.send();
    }
    expect(Object.keys(state().inFlight)).toEqual(["r3"]);
    expect(drawn().map((m) => m.content)).toEqual(["Build me a timer", "second", "third"]);
  });

  it.each(["chat://done", "chat://cancelled"])("follows another window's request only in the thread list (%s)", async (event) => {
    const threadId = await firstTurn();
    const lists = fake.commands().filter((c) => c === "chat_threads_list").length;
    fake.fire(event, { request_id: "other-window", thread_id: "t-other", text: "what arrived there" });
    await until(() => fake.commands().filter((c) => c === "chat_threads_list").length > lists);
    expect(state().inFlight.r1).toBeDefined();
    expect(useAppStore.getState().chatThreadId).toBe(threadId);
    expect(state().toast).toBeNull();
  });
});

describe("cuts", () => {
  // A thread of: user, assistant, user, tool round, tool, assistant.
  async function storedThread() {
    const threadId = await firstTurn("one");
    fake.fire("chat://done", { request_id: "r1", thread_id: threadId, text: "" });
    backend.append(threadId, "assistant", "first answer");
    backend.append(threadId, "user", "two");
    backend.append(threadId, "assistant", "let me look", '{"tool_round":true}');
    backend.append(threadId, "tool", "files", '{"tool":"surface_read"}');
    backend.append(threadId, "assistant", "second answer");
    await chat.reloadMessages(threadId);
    return threadId;
  }

  it("regenerates the second reply from the user turn above it, without tool rounds", async () => {
    const threadId = await storedThread();
    chat.retryMessage(drawn().at(-1)!);
    await until(() => backend.state.streams.length === 2);
    expect(fake.calls.filter(([c]) => c === "chat_messages_truncate").at(-1)![1]).toEqual({ threadId, keepSeq: 3 });
    expect(stream().messages).toEqual([
      { role: "user", content: "one" },
      { role: "assistant", content: "first answer" },
      { role: "user", content: "two" },
    ]);
    expect(drawn().map((m) => m.content)).toEqual(["one", "first answer", "two"]);
  });

  it("edits the first message: nothing kept, the new text appended and sent alone", async () => {
    const threadId = await storedThread();
    chat.submitEdit(drawn()[0]!, "uno");
    await until(() => backend.state.streams.length === 2);
    expect(fake.calls.filter(([c]) => c === "chat_messages_truncate").at(-1)![1]).toEqual({ threadId, keepSeq: 0 });
    expect(stream().messages).toEqual([{ role: "user", content: "uno" }]);
    expect(drawn().map((m) => m.content)).toEqual(["uno"]);
  });

  it("refuses a regenerate with no human turn above", async () => {
    const threadId = await storedThread();
    backend.state.messages.set(threadId, [{ message_id: 99, seq: 1, role: "assistant", content: "orphan", meta_json: "", created_at: 1 }]);
    await chat.reloadMessages(threadId);
    chat.retryMessage(drawn()[0]!);
    await until(() => state().error !== null);
    expect(state().error).toBe(TEXTS.noTurnAbove);
    expect(state().sending).toBe(false);
  });
});

describe("tool rows", () => {
  it("closes the round with the text that came before it, even text still waiting for a frame", async () => {
    const threadId = await firstTurn();
    const fire = (name: string, fields: object) => fake.fire(name, { request_id: "r1", thread_id: threadId, ...fields });
    fire("chat://delta", { seq: 1, text: "Let me build it." });
    fire("chat://tool-started", { tool: "surface_build", call_id: "c1" });
    expect(state().inFlight.r1).toMatchObject({ text: "Let me build it.", running: "surface_build" });
    fire("chat://tool", { tool: "surface_build", call_id: "c1", ok: true, summary: "built" });
    expect(state().inFlight.r1).toMatchObject({
      running: null,
      activities: [{ tool: "surface_build", ok: true, summary: "built", callId: "c1", at: "Let me build it.".length }],
    });
  });
});

describe("stop", () => {
  it("cancels only the active thread's streaming replies, showing them as stopping before the answer", async () => {
    await firstTurn();
    let answer: (value: boolean) => void = () => {};
    backend.answers.llm_chat_cancel = () => new Promise<boolean>((resolve) => (answer = resolve));
    const stopped = chat.stopStream();
    expect(state().inFlight.r1!.stopping).toBe(true);
    answer(true);
    await stopped;
    expect(fake.calls.filter(([c]) => c === "llm_chat_cancel").map(([, a]) => a)).toEqual([{ requestId: "r1" }]);
  });
});
