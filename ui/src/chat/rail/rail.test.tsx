import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ChatThreadSearchHit, ChatThreadView } from "../../api/views";
import { ConversationRail, RailDrawer, type ConversationRailProps } from "./ConversationRail";
import { visibleRange } from "./RailWindow";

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
    inFlight: {},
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
    const order = [...document.querySelectorAll("h3, [data-thread-row] button > span > span.truncate")].map((e) => e.textContent);
    expect(order).toEqual(["Pinned", "Pinned one", "Today", "Today's", "Older", "Old one"]);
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
    fireEvent.click(within(strip).getByRole("button", { name: "Search everything (Ctrl+K)" }));
    fireEvent.click(within(strip).getByRole("button", { name: "Expand conversations to search and pin" }));
    expect(props.onOpenPalette).toHaveBeenCalled();
    expect(props.onToggleCollapsed).toHaveBeenCalled();
  });
});

describe("the rail's window over a long list", () => {
  it.each([
    // heights, scroll position, viewport → drawn range and the space left above and below
    ["a short list is drawn whole", [48, 48, 48], 0, 500, { start: 0, end: 3, before: 0, after: 0 }],
    ["the top of a long one", Array(1000).fill(50), 0, 500, { start: 0, end: 60, before: 0, after: 47000 }],
    ["deep in a long one", Array(1000).fill(50), 10000, 500, { start: 188, end: 260, before: 9400, after: 37000 }],
    ["scrolled to the end", Array(1000).fill(50), 49500, 500, { start: 978, end: 1000, before: 48900, after: 0 }],
  ])("%s", (_, heights, top, viewport, range) => {
    expect(visibleRange(heights as number[], top as number, viewport as number)).toEqual(range);
  });

  it("draws a few screens of 5,000 threads", () => {
    const many = Array.from({ length: 5000 }, (_, i) => thread(`t${i}`, `Thread ${i}`, { updated_at: now - i }));
    rail({ threads: many });
    const drawn = document.querySelectorAll("[data-thread-row]").length;
    expect(drawn).toBeGreaterThan(20);
    expect(drawn).toBeLessThan(100);
  });
});

describe("ThreadRow", () => {
  function row(extra: Partial<ConversationRailProps> = {}) {
    return rail({ threads: [thread("a", "Teapot")], ...extra });
  }

  it("marks a streaming and a failed reply of its thread", () => {
    row({ inFlight: { r1: { threadId: "a", error: "boom" }, r2: { threadId: "other", error: null } } });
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

describe("RailDrawer", () => {
  it("in a narrow window shows the rail only while open, over a backdrop that closes it", () => {
    const props = { narrow: true, drawerOpen: false, onCloseDrawer: vi.fn(), threads: [], hits: null, query: "", onQueryChange: vi.fn(), activeId: null, inFlight: {},
      providers: [], providerId: "", confirmDelete: null, collapsed: true, onToggleCollapsed: vi.fn(), onSelect: vi.fn(), onNew: vi.fn(), onDelete: vi.fn(),
      onPin: vi.fn(), onRename: vi.fn(), onOpenPalette: vi.fn() };
    const view = render(<RailDrawer {...props} />);
    expect(screen.queryByRole("navigation")).toBeNull();
    view.rerender(<RailDrawer {...props} drawerOpen />);
    // a collapsed rail still opens whole as a drawer
    expect(screen.getByRole("navigation", { name: "Conversations" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Collapse conversations (Ctrl+B)" }));
    fireEvent.click(screen.getByTestId("rail-backdrop"));
    expect(props.onCloseDrawer).toHaveBeenCalledTimes(2);
    expect(props.onToggleCollapsed).not.toHaveBeenCalled();
    expect(screen.getByRole("navigation", { name: "Conversations" })).toHaveClass("w-[17.5rem]");
  });

  it("a wide rail keeps its place and width even when told it is an overlay", () => {
    rail({ overlay: true });
    expect(screen.getByRole("navigation", { name: "Conversations" })).toHaveClass("w-[16.5rem]");
  });
});
