import { fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import type { ContextFileView } from "../../api/views";
import { boxHeight, Composer, type ComposerProps } from "./Composer";
import { watchFileDrag } from "./fileDrag";

const file = (name: string, bytes = 10): ContextFileView => ({ name, path: `/notes/${name}`, bytes, content: "x".repeat(bytes) });

function composer(overrides: Partial<ComposerProps> = {}) {
  const props: ComposerProps = {
    error: null, draft: "", sending: false, streaming: false, contextFiles: [], dragging: false, textareaRef: createRef(), modelLabel: "",
    onChange: vi.fn(), onSend: vi.fn(), onStop: vi.fn(), onAddContext: vi.fn(), onRemoveContext: vi.fn(), ...overrides,
  };
  const view = render(<Composer {...props} />);
  return { props, view, box: screen.getByRole("textbox", { name: "Message" }) };
}

describe("Composer", () => {
  it("sends on Enter only with text; Shift+Enter and spaces send nothing", () => {
    const c = composer({ draft: "   " });
    fireEvent.keyDown(c.box, { key: "Enter" });
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    c.view.rerender(<Composer {...c.props} draft="hello" />);
    fireEvent.keyDown(c.box, { key: "Enter", shiftKey: true });
    expect(c.props.onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(c.box, { key: "Enter" });
    expect(c.props.onSend).toHaveBeenCalledTimes(1);
    expect(screen.getByTitle("The model that will answer in this conversation")).toHaveTextContent("no model selected");
  });

  it("while a reply streams shows Stop, and Enter does not send", () => {
    const c = composer({ draft: "hello", streaming: true, contextFiles: [file("a.md")] });
    fireEvent.keyDown(c.box, { key: "Enter" });
    expect(c.props.onSend).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Stop the reply" }));
    expect(c.props.onStop).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Remove a.md from the context" })).toBeDisabled();
  });

  it("shows the chips with their totals, the banner, and the drop state", () => {
    composer({ error: "b.md is already attached.", dragging: true, contextFiles: [file("a.md", 2048), file("b.md", 2048)] });
    expect(screen.getByRole("alert")).toHaveTextContent("b.md is already attached.");
    expect(screen.getByText("Drop to attach")).toBeInTheDocument();
    expect(screen.getByTitle("A rough estimate — Vellumo shows elapsed time, not a made-up token count")).toHaveTextContent("4.0 KiB · ~1024 tokens (rough)");
  });

  it.each([
    [10, 58],
    [120, 120],
    [900, 200],
  ])("a box with %i px of content is %i px high", (content, height) => {
    expect(boxHeight(content)).toBe(height);
  });
});

describe("file drag highlight", () => {
  it("lights while files are dragged over the window and goes out on leaving or dropping", () => {
    const seen: boolean[] = [];
    const stop = watchFileDrag((on) => seen.push(on));
    const drag = (type: string, types: string[], relatedTarget: EventTarget | null = null) => {
      const e = new Event(type, { cancelable: true }) as DragEvent;
      Object.defineProperties(e, { dataTransfer: { value: { types } }, relatedTarget: { value: relatedTarget } });
      window.dispatchEvent(e);
      return e;
    };
    drag("dragenter", ["text/plain"]);
    expect(drag("dragover", ["Files"]).defaultPrevented).toBe(true);
    drag("dragleave", ["Files"], document.body);
    drag("dragleave", ["Files"]);
    drag("dragenter", ["Files"]);
    drag("drop", ["Files"]);
    stop();
    drag("dragenter", ["Files"]);
    expect(seen).toEqual([true, false, true, false]);
  });
});
