import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { failure, ok, type Result } from "../../api/result";
import type { ChatThreadView } from "../../api/views";
import { ChatDialogs } from "./ChatDialogs";
import { BLANK_TITLE_ERROR, ThreadSettingsDialog, type ThreadSettings } from "./ThreadSettingsDialog";

const thread: ChatThreadView = {
  thread_id: "t1", title: "Teapot", style_id: "no-such-style", system_prompt: "Be brief.", provider_id: "local", pinned: true, created_at: 0, updated_at: 0,
};

function dialog(onSave: (s: ThreadSettings) => Promise<Result<void>> = vi.fn(async () => ok())) {
  const onClose = vi.fn();
  const opener = document.createElement("button");
  document.body.append(opener);
  opener.focus();
  const view = render(<ThreadSettingsDialog thread={thread} onSave={onSave} onClose={onClose} />);
  return { onSave, onClose, opener, view, title: screen.getByRole("textbox", { name: "Title" }), save: screen.getByRole("button", { name: "Save settings" }) };
}

describe("ThreadSettingsDialog", () => {
  it("shows an unknown style as the default and saves the trimmed title with the thread's own provider and pin", async () => {
    const d = dialog();
    expect(screen.getByRole("combobox", { name: "Style" })).toHaveValue("general");
    expect(document.activeElement).toBe(d.title);
    fireEvent.change(d.title, { target: { value: "  Kettle  " } });
    fireEvent.change(screen.getByRole("combobox", { name: "Style" }), { target: { value: "code" } });
    fireEvent.click(d.save);
    await waitFor(() => expect(d.onSave).toHaveBeenCalledWith({ title: "Kettle", styleId: "code", systemPrompt: "Be brief.", providerId: "local", pinned: true }));
  });

  it("refuses a title of spaces and stays open", () => {
    const d = dialog();
    fireEvent.change(d.title, { target: { value: "   " } });
    fireEvent.click(d.save);
    expect(screen.getByRole("alert")).toHaveTextContent(BLANK_TITLE_ERROR);
    expect(d.onSave).not.toHaveBeenCalled();
    expect(d.onClose).not.toHaveBeenCalled();
  });

  it("while saving, neither Escape nor the backdrop closes it; a failure shows as an alert", async () => {
    let fail!: (e: Result<void>) => void;
    const d = dialog(() => new Promise<Result<void>>((resolve) => (fail = resolve)));
    fireEvent.click(d.save);
    expect(await screen.findByRole("button", { name: "Saving…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(d.onClose).not.toHaveBeenCalled();
    await act(async () => fail(failure("thread not found")));
    expect(screen.getByRole("alert")).toHaveTextContent("thread not found");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it("cuts a pasted title at 120 characters without splitting an emoji", () => {
    const d = dialog();
    fireEvent.change(d.title, { target: { value: "😀".repeat(130) } });
    expect(d.title).toHaveValue("😀".repeat(120));
  });

  it("traps Tab inside and gives the focus back on close", () => {
    const d = dialog();
    const save = d.save;
    save.focus();
    fireEvent.keyDown(save, { key: "Tab" });
    expect(document.activeElement).toBe(d.title);
    fireEvent.keyDown(d.title, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(save);
    d.view.unmount();
    expect(document.activeElement).toBe(d.opener);
  });
});

describe("ChatDialogs", () => {
  it("shows no settings dialog without an active thread", () => {
    render(
      <ChatDialogs
        commandOpen={false} paletteQuery="" paletteHits={null} paletteThreads={[]} paletteActions={[]}
        onQueryChange={vi.fn()} onPickThread={vi.fn()} onCloseCommand={vi.fn()}
        settingsOpen thread={null} onSaveThreadSettings={vi.fn()} onCloseSettings={vi.fn()}
      />,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
