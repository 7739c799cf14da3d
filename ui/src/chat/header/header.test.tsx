import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ChatThreadView } from "../../api/views";
import { ChatHeader, type ChatHeaderProps } from "./ChatHeader";

const thread: ChatThreadView = { thread_id: "t1", title: "Teapot", style_id: "code", system_prompt: "", provider_id: null, pinned: true, created_at: 0, updated_at: 0 };

function header(overrides: Partial<ChatHeaderProps> = {}) {
  const props: ChatHeaderProps = {
    narrow: false, thread: null, messageCount: 0, styleName: "Workshop", modelLabel: "", titleEditing: false, titleDraft: "", canCopy: false, canExport: false,
    onOpenRail: vi.fn(), onTitleDraft: vi.fn(), onBeginTitle: vi.fn(), onSaveTitle: vi.fn(), onCancelTitle: vi.fn(), onTogglePin: vi.fn(),
    onOpenSettings: vi.fn(), onOpenCommand: vi.fn(), onCopyTranscript: vi.fn(), onExport: vi.fn(), ...overrides,
  };
  render(<ChatHeader {...props} />);
  return props;
}

describe("ChatHeader", () => {
  it("without a thread offers only the palette", () => {
    header();
    expect(screen.getByTitle("Click to rename this conversation")).toHaveTextContent("New conversation");
    expect(screen.getByTitle("Click to rename this conversation")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Pin conversation" })).toBeDisabled();
    expect(screen.getByTitle("Start a conversation, then configure its style and model")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Copy transcript" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Export conversation" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Command palette" })).toBeEnabled();
    expect(screen.queryByTitle("Stored turns in this conversation")).toBeNull();
    expect(screen.queryByRole("button", { name: "Show conversations" })).toBeNull();
  });

  it.each([
    [1, "1 message"],
    [4, "4 messages"],
  ])("with a thread of %i turns reads %j, pinned, with its style and model", (count, text) => {
    const props = header({ thread, messageCount: count, styleName: "Blueprint", modelLabel: "local — llama3.2", narrow: true });
    expect(screen.getByTitle("Stored turns in this conversation")).toHaveTextContent(text);
    fireEvent.click(screen.getByRole("button", { name: "Unpin conversation" }));
    fireEvent.click(screen.getByTitle("Thread settings — style, model and custom instructions"));
    fireEvent.click(screen.getByRole("button", { name: "Show conversations" }));
    expect(props.onTogglePin).toHaveBeenCalled();
    expect(props.onOpenSettings).toHaveBeenCalled();
    expect(props.onOpenRail).toHaveBeenCalled();
    expect(screen.getByTitle("The model answering in this conversation")).toHaveTextContent("local — llama3.2");
  });

  it("title edit: Enter saves, Escape cancels and is marked handled", () => {
    const props = header({ thread, titleEditing: true, titleDraft: "Kettle" });
    const box = screen.getByRole("textbox", { name: "Conversation title" });
    expect(document.activeElement).toBe(box);
    fireEvent.keyDown(box, { key: "Enter" });
    expect(props.onSaveTitle).toHaveBeenCalledTimes(1);
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    box.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(props.onCancelTitle).toHaveBeenCalled();
  });
});
