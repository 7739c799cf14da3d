import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import type { ContextFileView } from "../../api/views";
import { FILE_DROP_EVENT } from "../../shell/adapter";
import { installFakeBridge } from "../../test/fakeBridge";
import { boxHeight, Composer, type ComposerProps } from "./Composer";
import { readContextPaths, useContextFiles } from "./contextFiles";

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

describe("attachments", () => {
  it("refuses a file already attached and collects every refusal", async () => {
    const read = vi.fn(async (path: string) => {
      if (path.endsWith(".png")) throw new Error("photo.png is not a text file.");
      return file(path.split("/").pop()!);
    });
    const result = await readContextPaths(["/notes/a.md", "/notes/photo.png", "/notes/b.md"], [file("a.md")], read);
    expect(result.files.map((f) => f.name)).toEqual(["a.md", "b.md"]);
    expect(result.refusals).toEqual(["photo.png is not a text file.", "a.md is already attached."]);
  });

  it("puts several refusals of one drop in one banner, and clears it after a clean attach", async () => {
    const fake = installFakeBridge("main", {
      chat_read_context_file: ({ path }) => {
        if (String(path).endsWith(".bin")) throw "data.bin is not text.";
        return file(String(path).split("/").pop()!);
      },
    });
    const onError = vi.fn();
    const { result } = renderHook(() => useContextFiles(onError));
    await act(async () => result.current.addContextPaths(["/notes/a.md"]));
    expect(onError).toHaveBeenLastCalledWith(null);
    await act(async () => {
      fake.fire(FILE_DROP_EVENT, { paths: ["/notes/a.md", "/notes/data.bin"] });
    });
    await vi.waitFor(() => expect(onError).toHaveBeenLastCalledWith("data.bin is not text. a.md is already attached."));
    expect(result.current.contextFiles.map((f) => f.name)).toEqual(["a.md"]);
    act(() => result.current.removeContextFile("/notes/a.md"));
    expect(result.current.contextFiles).toEqual([]);
  });

  it("attaches what the open dialog picks; a cancelled dialog does nothing", async () => {
    const fake = installFakeBridge("main", { chat_read_context_file: ({ path }) => file(String(path).split("/").pop()!) });
    const bridge = window.__VELLUMO_SHELL__!;
    const shell = bridge.shell.bind(bridge);
    let pick: unknown = ["/notes/a.md", "/notes/b.md"];
    bridge.shell = async (op, args) => (op === "dialog_open" ? pick : shell(op, args));
    const { result } = renderHook(() => useContextFiles(vi.fn()));
    await act(async () => result.current.pickContextFiles());
    expect(result.current.contextFiles.map((f) => f.name)).toEqual(["a.md", "b.md"]);
    pick = null;
    await act(async () => result.current.pickContextFiles());
    expect(fake.commands().filter((c) => c === "chat_read_context_file")).toHaveLength(2);
  });
});
