import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ChatThreadSearchHit } from "../../api/views";
import { chatActions } from "./chatActions";
import { CommandPalette, PALETTE_FOOTER } from "./CommandPalette";

function hit(n: number, extra: Partial<ChatThreadSearchHit> = {}, pinned = false): ChatThreadSearchHit {
  return {
    thread: { thread_id: `t${n}`, title: `Thread ${n}`, style_id: "general", system_prompt: "", provider_id: null, pinned, created_at: 0, updated_at: 0 },
    snippet: "",
    match_count: 0,
    ...extra,
  };
}

function palette(threads: ChatThreadSearchHit[], searching = false) {
  const calls: string[] = [];
  const notify = vi.fn();
  const actions = chatActions(
    () => calls.push("new"),
    () => calls.push("settings"),
    () => calls.push("export"),
    () => "light",
    notify,
  );
  const props = { threads, actions, searching, onQueryChange: vi.fn(), onPickThread: vi.fn((id: string) => calls.push(`pick ${id}`)), onClose: vi.fn(() => calls.push("close")) };
  const view = render(<CommandPalette {...props} />);
  const box = screen.getByRole("textbox", { name: "Search conversations and actions" });
  const labels = () => screen.queryAllByRole("option").map((o) => o.textContent);
  const selected = () => screen.getAllByRole("option").findIndex((o) => o.getAttribute("aria-selected") === "true");
  return { props, view, calls, notify, box, labels, selected };
}

describe("CommandPalette", () => {
  it("lists at most 8 threads, then the four actions in their order, with the footer", () => {
    const hits = Array.from({ length: 10 }, (_, i) => hit(i + 1, {}, i === 0));
    hits[1] = hit(2, { snippet: "the kettle" });
    const p = palette(hits);
    expect(p.labels()).toEqual([
      "Thread 1pinned",
      "Thread 2the kettle",
      ...[3, 4, 5, 6, 7, 8].map((n) => `Thread ${n}`),
      "New conversationCtrl+N — start a fresh thread",
      "Thread settingsStyle, model and custom instructions for this conversation",
      "Export this conversationMarkdown, to a file you choose",
      "Toggle themeDark or light right now — dark, light or system in the logo menu",
    ]);
    expect(screen.getByText("Conversations")).toBeInTheDocument();
    expect(screen.getByText("Actions")).toBeInTheDocument();
    expect(screen.getByText(PALETTE_FOOTER)).toHaveTextContent("↑↓ choose · ↵ run · tab trapped · esc close");
    expect(document.activeElement).toBe(p.box);
  });

  it("wraps the selection, resets it on typing, and runs the selected item after closing", () => {
    const p = palette([hit(1), hit(2)]);
    fireEvent.keyDown(p.box, { key: "ArrowUp" });
    expect(p.selected()).toBe(5);
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    expect(p.selected()).toBe(0);
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    fireEvent.change(p.box, { target: { value: "theme" } });
    expect(p.props.onQueryChange).toHaveBeenCalledWith("theme");
    expect(p.selected()).toBe(0);
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    fireEvent.keyDown(p.box, { key: "Enter" });
    // the two threads, then "Toggle theme" ranked first of the actions
    expect(p.calls).toEqual(["close"]);
    fireEvent.change(p.box, { target: { value: "" } });
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    fireEvent.keyDown(p.box, { key: "Enter" });
    expect(p.calls).toEqual(["close", "close", "pick t2"]);
  });

  it("keeps the selection when the host re-renders with an equal thread list, and resets it for a new one", () => {
    const p = palette([hit(1), hit(2)]);
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    fireEvent.keyDown(p.box, { key: "ArrowDown" });
    p.view.rerender(<CommandPalette {...p.props} threads={[hit(1), hit(2)]} />);
    expect(p.selected()).toBe(2);
    p.view.rerender(<CommandPalette {...p.props} threads={[hit(3), hit(2)]} />);
    expect(p.selected()).toBe(0);
  });

  it("the theme action names the theme now in effect", () => {
    const p = palette([]);
    fireEvent.change(p.box, { target: { value: "theme" } });
    fireEvent.keyDown(p.box, { key: "Enter" });
    expect(p.notify).toHaveBeenCalledWith("Theme: light");
  });

  it("Escape closes once and is marked handled", () => {
    const p = palette([]);
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    p.box.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(p.props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, "Searching the transcript…"],
    [false, "Nothing matches “zzz”."],
  ])("with nothing to list (searching %s) says %j", (searching, text) => {
    const p = palette([], searching);
    fireEvent.change(p.box, { target: { value: " zzz " } });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("a mouse press on the backdrop closes it; clicking an item runs it", () => {
    const p = palette([hit(1)]);
    fireEvent.click(screen.getByRole("option", { name: /Thread 1/ }));
    expect(p.calls).toEqual(["close", "pick t1"]);
    fireEvent.mouseDown(screen.getByRole("dialog", { name: "Command palette" }).parentElement!);
    expect(p.props.onClose).toHaveBeenCalledTimes(2);
  });
});
