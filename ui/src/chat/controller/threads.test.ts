// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatThreadView } from "../../api/views";
import { useAppStore } from "../../platform/appStore";
import { installFakeBridge } from "../../test/fakeBridge";
import { createChatBase } from "./chatBase";
import { drawnRows } from "./chatText";
import { createThreads } from "./threads";

function thread(id: string, title: string, extra: Partial<ChatThreadView> = {}): ChatThreadView {
  return { thread_id: id, title, style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: 1, updated_at: 1, ...extra };
}
const message = (content: string) => ({ message_id: 1, seq: 1, role: "user", content, meta_json: "", created_at: 1 });

afterEach(() => {
  vi.useRealTimers();
  useAppStore.setState({ surface: "chat", chatThreadId: null, chatDraft: "" });
});

describe("threads", () => {
  it("pins with a notice that goes 1800 ms after the last one; a blank rename sends nothing", async () => {
    vi.useFakeTimers();
    const fake = installFakeBridge("main", {
      chat_thread_pin: ({ threadId, pinned }) => thread(String(threadId), "Teapot", { pinned: !!pinned }),
      chat_thread_rename: () => true,
    });
    const base = createChatBase();
    const threads = createThreads(base);
    base.set({ threads: [thread("a", "Teapot")] });
    await threads.pinThread("a", true);
    expect(base.get().toast).toBe("Pinned to the top");
    await vi.advanceTimersByTimeAsync(1000);
    await threads.pinThread("a", false);
    expect(base.get().toast).toBe("Unpinned");
    await vi.advanceTimersByTimeAsync(1799);
    expect(base.get().toast).toBe("Unpinned");
    await vi.advanceTimersByTimeAsync(1);
    expect(base.get().toast).toBeNull();
    await threads.renameThread("a", "   ");
    await threads.renameThread("a", "  Kettle ");
    expect(fake.calls.filter(([c]) => c === "chat_thread_rename")).toEqual([["chat_thread_rename", { threadId: "a", title: "  Kettle " }]]);
    expect(base.get().threads?.[0]?.title).toBe("Kettle");
  });

  it("drops the messages of a thread left before they arrived", async () => {
    const pending = new Map<string, (v: unknown) => void>();
    installFakeBridge("main", { chat_thread_messages: ({ threadId }) => new Promise((resolve) => pending.set(String(threadId), resolve)) });
    const base = createChatBase();
    const threads = createThreads(base);
    useAppStore.setState({ chatThreadId: "a" });
    const first = threads.reloadMessages("a");
    useAppStore.setState({ chatThreadId: "b" });
    const second = threads.reloadMessages("b");
    pending.get("b")!([message("in b")]);
    await second;
    pending.get("a")!([message("in a")]);
    await first;
    expect(drawnRows(base.get()).map((m) => m.content)).toEqual(["in b"]);
  });

  it("shows a thread just opened by its newest messages until the whole arrives; a reload of the thread on screen waits for the whole", async () => {
    const pending: ((v: unknown) => void)[] = [];
    const early: (((rows: unknown) => void) | undefined)[] = [];
    installFakeBridge("main", {
      chat_thread_messages: (_, options) => {
        early.push(options?.onNewest);
        return new Promise((resolve) => pending.push(resolve));
      },
    });
    const base = createChatBase();
    const threads = createThreads(base);
    const shown = () => drawnRows(base.get()).map((m) => m.content);
    useAppStore.setState({ chatThreadId: "a" });
    threads.onActiveChanged("a");
    await vi.waitFor(() => expect(early).toHaveLength(1));
    early[0]!([message("newest of a")]);
    expect(shown()).toEqual(["newest of a"]);
    pending[0]!([message("oldest of a"), message("newest of a")]);
    await vi.waitFor(() => expect(shown()).toEqual(["oldest of a", "newest of a"]));

    const reload = threads.reloadMessages("a");
    await vi.waitFor(() => expect(early).toHaveLength(2));
    expect(early[1]).toBeUndefined();
    pending[1]!([message("oldest of a"), message("newest of a"), message("more")]);
    await reload;
    expect(shown()).toEqual(["oldest of a", "newest of a", "more"]);

    // The newest rows of a thread left meanwhile are not shown in the next one.
    threads.onActiveChanged("a");
    await vi.waitFor(() => expect(early).toHaveLength(3));
    useAppStore.setState({ chatThreadId: "b" });
    threads.onActiveChanged("b");
    await vi.waitFor(() => expect(early).toHaveLength(4));
    early[2]!([message("late newest of a")]);
    expect(shown()).toEqual(["oldest of a", "newest of a", "more"]);
  });

  it("lets go of the active thread once the list no longer holds it", async () => {
    installFakeBridge("main", { chat_threads_list: [thread("b", "Other")] });
    const threads = createThreads(createChatBase());
    useAppStore.setState({ chatThreadId: "a" });
    await threads.reloadThreads();
    expect(useAppStore.getState().chatThreadId).toBeNull();
  });
});
