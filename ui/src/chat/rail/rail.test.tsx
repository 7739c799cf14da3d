import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatThreadSearchHit, ChatThreadView } from "../../api/views";
import { installFakeBridge } from "../../test/fakeBridge";
import { ConversationRail, type ConversationRailProps } from "./ConversationRail";
import { deleteClick, pinThread, renameThread } from "./threadActions";
import { useThreadSearch } from "./useThreadSearch";

const now = Math.floor(Date.now() / 1000);
function thread(id: string, title: string, extra: Partial<ChatThreadView> = {}): ChatThreadView {
  return { thread_id: id, title, style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: now, updated_at: now, ...extra };
}

function rail(overrides: Partial<ConversationRailProps> = {}) {
  const props: ConversationRailProps = {
    narrow: false,
    drawerOpen: false,
    onCloseDrawer: vi.fn(),
    threads: [],
    hits: null,
    query: "",
    onQueryChange: vi.fn(),
    activeId: null,
    inFlight: new Map(),
    providers: [],
    providerId: "",
    confirmDelete: null,
    collapsed: false,
    onToggleCollapsed: vi.fn(),
    onSelect: vi.fn(),
    onNew: vi.fn(),
    onDelete: vi.fn(),
    onPin: vi.fn(),
    onRename: vi.fn(),
    onOpenPalette: vi.fn(),
    ...overrides,
  };
  render(<ConversationRail {...props} />);
  return props;
}

describe("ConversationRail lists", () => {
  it.each<[string, Partial<ConversationRailProps>, string]>([
    ["loading", { threads: null }, "Reading the transcript…"],
    ["no threads", { threads: [] }, "No conversation yet. Ask something to start one."],
    ["searching", { threads: [thread("a", "A")], query: "kettle", hits: null }, "Searching the transcript…"],
    ["no hits", { threads: [thread("a", "A")], query: "  kettle ", hits: [] }, "Nothing matches “kettle” — not a title, not a word in any conversation."],
  ])("%s", (_, props, text) => {
    rail(props);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("groups threads by date, pinned first, and names the chat model in the footer", () => {
    rail({
      threads: [thread("old", "Old one", { updated_at: now - 40 * 86400 }), thread("p", "Pinned one", { pinned: true }), thread("t", "Today's")],
      providers: [{ provider_id: "local", model: "llama3.2" } as never],
      providerId: "local",
    });
    const headings = screen.getAllByRole("heading").map((h) => h.textContent);
    expect(headings).toEqual(["Pinned", "Today", "Older"]);
    expect(within(screen.getByRole("region", { name: "Pinned" })).getByText("Pinned one")).toBeInTheDocument();
    expect(screen.getByTitle("The model Lumo thinks with")).toHaveTextContent("local — llama3.2");
  });

  it("shows hits with snippet and match count", () => {
    const hit: ChatThreadSearchHit = { thread: thread("a", "Teapot"), snippet: "…the kettle boils…", match_count: 2 };
    rail({ threads: [hit.thread], query: "kettle", hits: [hit] });
    expect(screen.getByText("…the kettle boils…")).toBeInTheDocument();
    expect(screen.getByTitle("2 matching messages")).toHaveTextContent("2");
  });

  it("footer without a chat provider", () => {
    rail({ providerId: "gone" });
    expect(screen.getByText("no model yet — the logo menu sets one")).toBeInTheDocument();
  });

  it("Escape in the search clears it and is marked handled, so it stops no reply", () => {
    const props = rail({ query: "kettle", hits: [] });
    const box = screen.getByRole("searchbox", { name: "Search conversations by title or content" });
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    box.dispatchEvent(escape);
    expect(props.onQueryChange).toHaveBeenCalledWith("");
    expect(escape.defaultPrevented).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Clear the conversation search" }));
    expect(props.onQueryChange).toHaveBeenCalledTimes(2);
  });

  it("collapsed, is a strip of icon buttons", () => {
    const props = rail({ collapsed: true });
    const strip = screen.getByRole("navigation", { name: "Conversation rail" });
    fireEvent.click(within(strip).getByRole("button", { name: "Search everything (⌘K)" }));
    fireEvent.click(within(strip).getByRole("button", { name: "Expand conversations to search and pin" }));
    expect(props.onOpenPalette).toHaveBeenCalled();
    expect(props.onToggleCollapsed).toHaveBeenCalled();
  });
});

describe("ThreadRow", () => {
  function row(extra: Partial<ConversationRailProps> = {}) {
    return rail({ threads: [thread("a", "Teapot")], ...extra });
  }

  it("marks a streaming and a failed reply of its thread", () => {
    row({ inFlight: new Map([["r1", { threadId: "a", error: "boom" }], ["r2", { threadId: "other", error: null }]]) });
    expect(screen.getByTitle("the last reply stopped early")).toBeInTheDocument();
    expect(document.querySelector(".animate-spin")).toBeNull();
  });

  it("renames on Enter with the trimmed draft; same title or spaces send nothing", () => {
    const props = row();
    for (const [typed, sent] of [["  Kettle ", "Kettle"], ["Teapot", null], ["   ", null]] as const) {
      fireEvent.doubleClick(screen.getByRole("button", { name: /Teapot/ }));
      const box = screen.getByRole("textbox", { name: "Conversation title" });
      fireEvent.change(box, { target: { value: typed } });
      fireEvent.keyDown(box, { key: "Enter" });
      if (sent) expect(props.onRename).toHaveBeenLastCalledWith("a", sent);
    }
    expect(props.onRename).toHaveBeenCalledTimes(1);
  });

  it("Escape cancels the rename, is marked handled and saves nothing on the blur that follows", () => {
    const props = row();
    fireEvent.doubleClick(screen.getByRole("button", { name: /Teapot/ }));
    const box = screen.getByRole("textbox", { name: "Conversation title" });
    fireEvent.change(box, { target: { value: "Changed" } });
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => void box.dispatchEvent(escape));
    fireEvent.blur(box);
    expect(escape.defaultPrevented).toBe(true);
    expect(props.onRename).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: /Teapot/ })).toBeInTheDocument();
  });

  it("offers pin and delete on hover; a thread awaiting confirmation reads Click again", () => {
    const props = row({ confirmDelete: "a" });
    fireEvent.click(screen.getByRole("button", { name: "Click again to delete" }));
    expect(props.onDelete).toHaveBeenCalledWith("a");
    fireEvent.pointerEnter(document.querySelector("[data-thread-row]")!);
    fireEvent.click(screen.getByRole("button", { name: "Pin conversation" }));
    expect(props.onPin).toHaveBeenCalledWith("a", true);
  });
});

describe("thread flows", () => {
  afterEach(() => vi.useRealTimers());

  function access() {
    let threads: ChatThreadView[] | null = [thread("a", "Teapot")];
    return {
      setThreads: (f: (t: ChatThreadView[] | null) => ChatThreadView[] | null) => void (threads = f(threads)),
      setError: vi.fn(),
      notify: vi.fn(),
      threads: () => threads,
    };
  }

  it("pins with a notice and renames to the trimmed title; a failure goes to the banner", async () => {
    const fake = installFakeBridge("main", {
      chat_thread_pin: ({ threadId, pinned }) => thread(String(threadId), "Teapot", { pinned: !!pinned }),
      chat_thread_rename: () => true,
    });
    const a = access();
    await pinThread(a, "a", true);
    expect(a.notify).toHaveBeenCalledWith("Pinned to the top");
    expect(a.threads()![0]!.pinned).toBe(true);
    await renameThread(a, "a", "   ");
    await renameThread(a, "a", "  Kettle ");
    expect(fake.calls.filter(([c]) => c === "chat_thread_rename")).toEqual([["chat_thread_rename", { threadId: "a", title: "  Kettle " }]]);
    expect(a.threads()![0]!.title).toBe("Kettle");
    fake.answers.chat_thread_pin = () => {
      throw "thread not found";
    };
    await pinThread(a, "a", false);
    expect(a.setError).toHaveBeenCalledWith("thread not found");
  });

  it("deletes on the second click only, clearing the active thread", async () => {
    const fake = installFakeBridge("main", { chat_thread_delete: () => true });
    const a = access();
    const step = { confirmDelete: null as string | null, setConfirmDelete: vi.fn((id: string | null) => (step.confirmDelete = id)), activeId: "a", clearActive: vi.fn(), reloadThreads: vi.fn() };
    await deleteClick(a, step, "a");
    expect(fake.commands()).toEqual([]);
    await deleteClick(a, step, "a");
    expect(fake.commands()).toEqual(["chat_thread_delete"]);
    expect(step.clearActive).toHaveBeenCalled();
    expect(step.reloadThreads).toHaveBeenCalled();
  });
});

describe("useThreadSearch", () => {
  afterEach(() => vi.useRealTimers());

  it("waits for 120 ms of quiet, searches the query as typed, and drops a stale answer", async () => {
    vi.useFakeTimers();
    const fake = installFakeBridge("main", {
      chat_threads_search: ({ query }) => [{ thread: thread("a", String(query)), snippet: "", match_count: 1 }],
    });
    const { result, rerender } = renderHook(({ q }) => useThreadSearch(q, vi.fn()), { initialProps: { q: "" } });
    expect(result.current).toBeNull();
    rerender({ q: "ke" });
    await act(async () => vi.advanceTimersByTime(100));
    rerender({ q: "kettle " });
    await act(async () => vi.advanceTimersByTime(119));
    expect(fake.commands()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.calls).toEqual([["chat_threads_search", { query: "kettle " }]]);
    expect(result.current?.[0]?.thread.title).toBe("kettle ");
    rerender({ q: "   " });
    expect(result.current).toBeNull();
  });

  it("drops the answer of a query changed while it was pending", async () => {
    vi.useFakeTimers();
    let answer!: (v: unknown) => void;
    installFakeBridge("main", { chat_threads_search: () => new Promise((resolve) => (answer = resolve)) });
    const { result, rerender } = renderHook(({ q }) => useThreadSearch(q, vi.fn()), { initialProps: { q: "old" } });
    await act(async () => vi.advanceTimersByTime(120));
    rerender({ q: "new" });
    await act(async () => answer([{ thread: thread("a", "old"), snippet: "", match_count: 1 }]));
    expect(result.current).toBeNull();
  });

  it("reports a failure", async () => {
    vi.useFakeTimers();
    installFakeBridge("main", {
      chat_threads_search: () => {
        throw "search index is busy";
      },
    });
    const onError = vi.fn();
    renderHook(() => useThreadSearch("x", onError));
    await act(async () => vi.advanceTimersByTime(120));
    expect(onError).toHaveBeenCalledWith("search index is busy");
  });
});
