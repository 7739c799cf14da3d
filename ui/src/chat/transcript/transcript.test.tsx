import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ChatMessageView } from "../../api/views";
import { parseMessageMeta } from "../conversation";
import { SLICE_CHARS } from "../blockSlices";
import { parseInline } from "../inline";
import type { LiveReply } from "../controller/types";
import { GREETING_FIRST_RUN, GREETING_READY } from "./WelcomePanel";
import { MessageRow } from "./MessageRow";
import { Transcript } from "./Transcript";
import type { TranscriptProps } from "./rowProps";
import { ROWS_PER_BLOCK } from "./useFollow";

vi.mock("../conversation", async (original) => {
  const real = await original<typeof import("../conversation")>();
  return { ...real, parseMessageMeta: vi.fn(real.parseMessageMeta) };
});
vi.mock("../inline", async (original) => {
  const real = await original<typeof import("../inline")>();
  return { ...real, parseInline: vi.fn(real.parseInline) };
});

const message = (message_id: number, role: string, content: string, meta: object | null = null): ChatMessageView => ({
  message_id,
  seq: message_id,
  role,
  content,
  meta_json: meta ? JSON.stringify(meta) : "",
  created_at: 1,
});

function transcript(overrides: Partial<TranscriptProps> = {}) {
  const props: TranscriptProps = {
    messages: [],
    live: [],
    modelLabel: "local — tiny",
    conversationId: "t1",
    busy: false,
    editingId: null,
    configured: true,
    onRetry: vi.fn(),
    onRetryLive: vi.fn(),
    onBeginEdit: vi.fn(),
    onCancelEdit: vi.fn(),
    onSubmitEdit: vi.fn(),
    onOpenLink: vi.fn(),
    onVellumoUIAction: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<Transcript {...props} />) };
}

// The scroller's geometry, which jsdom does not lay out: a 600 px view over `height` px. Clamped,
// a scroll stops at the bottom as the engine's does.
function scrollView(scroller: HTMLElement, { height, top = 0, clamped = false }: { height: number; top?: number; clamped?: boolean }) {
  const view = { height, top };
  Object.defineProperties(scroller, {
    clientHeight: { value: 600 },
    scrollHeight: { get: () => view.height },
    scrollTop: { get: () => view.top, set: (px: number) => (view.top = clamped ? Math.min(px, view.height - 600) : px) },
  });
  return view;
}

const live = (reply: Partial<LiveReply>): [string, LiveReply][] => [
  ["r1", { threadId: "t1", text: "", error: null, activities: [], running: null, stopping: false, ...reply }],
];
// What a row shows, read the same way for live and stored rows.
const rowsShown = () =>
  [...document.querySelectorAll("[data-role]")].map((row) =>
    row.getAttribute("data-role") === "tool" ? `tool ${row.querySelector("summary")!.textContent}` : `${row.getAttribute("data-role")} ${row.querySelector(".md-content")?.textContent}`,
  );

describe("Transcript", () => {
  it("greets with the first-run text and the setup card until a model is ready", () => {
    const { rerender, props } = transcript({ configured: false, setup: <div>setup card</div> });
    expect(screen.getByText(GREETING_FIRST_RUN)).toBeInTheDocument();
    expect(screen.getByText("setup card")).toBeInTheDocument();
    rerender(<Transcript {...props} configured />);
    expect(screen.getByText(GREETING_READY)).toBeInTheDocument();
    expect(screen.queryByText("setup card")).not.toBeInTheDocument();
  });

  it("shows a live reply as thinking until its first words, then as a streaming row", () => {
    const { rerender, props } = transcript({ live: live({ activities: [{ tool: "surface_create", ok: true, summary: "scaffolded", callId: "c1", at: 0 }] }) });
    expect(screen.getByRole("status", { name: "Lumo is thinking" })).toHaveTextContent("is in the workshop");
    expect(screen.getByText("surface_create — scaffolded")).toBeInTheDocument();
    expect(screen.getAllByText("Lumo is thinking.")).toHaveLength(1);
    rerender(<Transcript {...props} live={live({ text: "Here it is" })} />);
    expect(screen.queryByRole("status", { name: "Lumo is thinking" })).not.toBeInTheDocument();
    expect(screen.getByText("Here it is")).toBeInTheDocument();
    expect(screen.getByText("Lumo is replying.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Retry/ })).not.toBeInTheDocument();
  });

  it("draws only the growing block of a streaming reply on each update, whatever callbacks the window hands in", () => {
    const text = Array.from({ length: 40 }, (_, i) => `Paragraph ${i}.`).join("\n\n");
    const { rerender, props } = transcript({ live: live({ text }) });
    vi.mocked(parseInline).mockClear();
    rerender(<Transcript {...props} onOpenLink={vi.fn()} onVellumoUIAction={vi.fn()} live={live({ text: `${text} More` })} />);
    expect(screen.getByText("Paragraph 39. More")).toBeInTheDocument();
    expect(vi.mocked(parseInline).mock.calls.length).toBeLessThanOrEqual(2);
  });

  it("draws a live reply's rounds as the stored messages will draw them", () => {
    const text = "Let me scaffold it.Now I build it.Done: open the tab.";
    const activities = [
      { tool: "surface_create", ok: true, summary: "scaffolded", callId: "c1", at: 19 },
      { tool: "surface_write", ok: true, summary: "wrote index.html", callId: "c2", at: 19 },
      { tool: "surface_build", ok: false, summary: "build failed", callId: "c3", at: 34 },
    ];
    const { rerender, props } = transcript({ live: live({ text, activities }) });
    const whileLive = rowsShown();
    const stored = [
      message(1, "assistant", "Let me scaffold it.", { tool_round: true }),
      message(2, "tool", "{}", { tool: "surface_create", ok: true, summary: "scaffolded", call_id: "c1" }),
      message(3, "tool", "{}", { tool: "surface_write", ok: true, summary: "wrote index.html", call_id: "c2" }),
      message(4, "assistant", "Now I build it.", { tool_round: true }),
      message(5, "tool", "{}", { tool: "surface_build", ok: false, summary: "build failed", call_id: "c3" }),
      message(6, "assistant", "Done: open the tab."),
    ];
    rerender(<Transcript {...props} messages={stored} live={[]} />);
    expect(whileLive).toEqual(rowsShown());
    expect(whileLive).toHaveLength(6);
  });

  it("keeps the rows it drew for a live reply when the stored rows take their place, and the turns after them in order", () => {
    const text = "Let me scaffold it.Now I build it.First paragraph.\n\nSecond paragraph.";
    const activities = [
      { tool: "surface_create", ok: true, summary: "scaffolded", callId: "c1", at: 19 },
      { tool: "surface_build", ok: true, summary: "built", callId: "c2", at: 34 },
    ];
    const asked = message(1, "user", "Build it");
    const { rerender, props } = transcript({ messages: [asked], live: live({ text, activities }) });
    const drawn = () => [...document.querySelectorAll("[data-role], [data-role] p")];
    const whileLive = drawn();
    const stored = [
      asked,
      message(2, "assistant", "Let me scaffold it.", { tool_round: true }),
      message(3, "tool", "{}", { tool: "surface_create", ok: true, summary: "scaffolded", call_id: "c1" }),
      message(4, "assistant", "Now I build it.", { tool_round: true }),
      message(5, "tool", "{}", { tool: "surface_build", ok: true, summary: "built", call_id: "c2" }),
      message(6, "assistant", "First paragraph.\n\nSecond paragraph.", { model: "tiny" }),
    ];
    const streamed = [{ requestId: "r1", messageIds: [2, 3, 4, 5, 6] }];
    rerender(<Transcript {...props} messages={stored} live={[]} streamed={streamed} />);
    expect(drawn()).toEqual(whileLive);
    expect(whileLive).toHaveLength(11);
    expect(screen.getByText("tiny")).toBeInTheDocument();
    rerender(<Transcript {...props} messages={[...stored, message(7, "user", "Again")]} live={[["r2", { ...live({ text: "Next" })[0]![1] }]]} streamed={streamed} />);
    expect(drawn().slice(0, 11)).toEqual(whileLive);
    expect(rowsShown().slice(-2)).toEqual(["user Again", "assistant Next"]);
  });

  it.each([
    ["surface_build", "Stopping — waiting for surface_build to end. Nothing new starts after it."],
    [null, "Stopping — waiting for the model to close its reply. Nothing new starts after it."],
  ])("says what a stopping reply waits for (running %s)", (running, line) => {
    transcript({ live: live({ text: "Building", stopping: true, running }) });
    expect(screen.getByTestId("stopping")).toHaveTextContent(line);
  });

  it("offers Retry on a failed live reply and keeps its text", async () => {
    const { props } = transcript({ live: live({ text: "half", error: "the provider hung up" }) });
    expect(screen.getByText("half")).toBeInTheDocument();
    expect(screen.getByText("The reply stopped early; what arrived is above.")).toBeInTheDocument();
    await userEvent.click(screen.getByText("the reply stopped early — what arrived is above").querySelector("button")!);
    expect(props.onRetryLive).toHaveBeenCalledWith("r1");
  });

  it("offers no Retry or Edit on stored rows while busy", () => {
    const messages = [message(1, "user", "hi"), message(2, "assistant", "hello")];
    const { rerender, props } = transcript({ messages });
    expect(screen.getByRole("button", { name: /Edit/ })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Retry/ })).toBeInTheDocument();
    rerender(<Transcript {...props} busy />);
    expect(screen.queryByRole("button", { name: /Edit/ })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Retry/ })).not.toBeInTheDocument();
  });
});

describe("Transcript of a long reply", () => {
  // Two slices' worth.
  const long = Array.from({ length: Math.ceil((2 * SLICE_CHARS) / 200) }, (_, i) => `Paragraph ${i}: ${"word ".repeat(40).trim()}`).join("\n\n");
  // The engine's word that the column grew, called by hand here; the stub goes with unstubAllGlobals.
  const observeGrowth = () => {
    const growth = { grew: () => {} };
    vi.stubGlobal("ResizeObserver", class { constructor(callback: () => void) { growth.grew = callback; } observe() {} disconnect() {} });
    return growth;
  };

  it("stays at the bottom while the reply's later slices are drawn, unless the reader scrolled up first", async () => {
    const growth = observeGrowth();
    transcript({ messages: [message(1, "user", "tell me"), message(2, "assistant", long)] });
    vi.unstubAllGlobals();
    const scroller = screen.getByTestId("transcript");
    const view = scrollView(scroller, { height: 2000, clamped: true });
    view.top = view.height - 600;
    fireEvent.scroll(scroller);
    view.height += 5000;
    act(() => growth.grew());
    expect(view.top).toBe(view.height - 600);
    view.top -= 400;
    view.height += 5000;
    act(() => growth.grew());
    expect(view.top).toBe(view.height - 5000 - 600 - 400);
  });

  it("keeps the block a reader scrolled up to where it stands while a reply above it grows", () => {
    const growth = observeGrowth();
    // Every block stands 100 px into the view, moved down by what grows above it.
    let above = 0;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.dataset.block ? 100 + above : 0;
      return { top, bottom: top + 400, left: 0, right: 0, width: 0, height: 400, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    try {
      transcript({ messages: [message(1, "user", "tell me"), message(2, "assistant", long), message(3, "user", "and then?")] });
      const scroller = screen.getByTestId("transcript");
      const view = scrollView(scroller, { height: 90000, top: 3000 });
      fireEvent.scroll(scroller);
      above = 5000;
      act(() => growth.grew());
      expect(view.top).toBe(8000);
    } finally {
      rect.mockRestore();
      vi.unstubAllGlobals();
    }
  });

  it("copies the whole reply while its later slices are still to be drawn", async () => {
    const user = userEvent.setup();
    render(<MessageRow role="assistant" text={long} meta={null} modelLabel="tiny" />);
    expect(document.querySelector(".md-content")!.textContent!.length).toBeLessThan(long.length);
    await user.click(screen.getByRole("button", { name: "Copy reply" }));
    expect(await navigator.clipboard.readText()).toBe(long);
  });
});

describe("Transcript of a long thread", () => {
  const thread = (n: number) => Array.from({ length: n }, (_, i) => message(i + 1, i % 2 ? "assistant" : "user", `turn ${i + 1}`, i % 2 ? { model: "tiny" } : null));

  it("opens with the newest rows and draws the older ones, in order, as the reader scrolls up to them", () => {
    const messages = thread(200);
    transcript({ messages });
    expect(screen.getByText(`turn ${messages.length}`)).toBeInTheDocument();
    expect(screen.queryByText("turn 1")).not.toBeInTheDocument();
    const scroller = screen.getByTestId("transcript");
    Object.defineProperties(scroller, { clientHeight: { value: 600 }, scrollHeight: { value: 9000 }, scrollTop: { value: 0, writable: true } });
    fireEvent.scroll(scroller);
    const shown = [...document.querySelectorAll("[data-role] .md-content")].map((el) => el.textContent);
    expect(shown.length).toBeGreaterThanOrEqual(ROWS_PER_BLOCK);
    expect(shown).toEqual(messages.slice(0, shown.length).map((m) => m.content));
    expect(screen.queryByText(`turn ${messages.length}`)).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Jump to latest/ })).toBeInTheDocument();
  });

  it("opens a long thread with the rows on screen in its first frame and those around them in the next", async () => {
    const { rerender, props } = transcript();
    const scroller = screen.getByTestId("transcript");
    Object.defineProperties(scroller, { clientHeight: { value: 600 }, scrollHeight: { value: 0 }, scrollTop: { value: 0, writable: true } });
    fireEvent.scroll(scroller);
    rerender(<Transcript {...props} messages={thread(6000)} />);
    const drawn = () => document.querySelectorAll("[data-role]").length;
    const opening = drawn();
    expect(screen.getByText("turn 6000")).toBeInTheDocument();
    // Estimated at about 340 px a block, 600 px of view takes two.
    expect(opening).toBe(2 * ROWS_PER_BLOCK);
    await waitFor(() => expect(drawn()).toBeGreaterThan(opening));
    expect(screen.getByText("turn 6000")).toBeInTheDocument();
  });

  it("keeps the rows of the reader's selection and of the row being edited drawn as the view leaves them, and none between", () => {
    const messages = thread(200);
    const { rerender, props } = transcript({ messages });
    const scroller = screen.getByTestId("transcript");
    const view = scrollView(scroller, { height: 90000, top: 0 });
    fireEvent.scroll(scroller);
    rerender(<Transcript {...props} editingId={11} />);
    const first = screen.getByText("turn 1");
    act(() => {
      document.getSelection()!.selectAllChildren(first);
      document.dispatchEvent(new Event("selectionchange"));
    });
    view.top = 90000 - 600;
    fireEvent.scroll(scroller);
    expect(screen.getByText(`turn ${messages.length}`)).toBeInTheDocument();
    expect(screen.getByText("turn 1")).toBe(first);
    expect(document.getSelection()!.toString()).toBe("turn 1");
    expect(screen.getByLabelText("Edit your message")).toHaveValue("turn 11");
    expect(screen.queryByText("turn 5")).not.toBeInTheDocument();
    expect(screen.queryByText("turn 100")).not.toBeInTheDocument();
  });

  it("keeps a scroll up whose event has not come yet when a change is drawn first, and still follows the newest turn otherwise", () => {
    const messages = thread(200);
    const { rerender, props } = transcript({ messages });
    const scroller = screen.getByTestId("transcript");
    const view = scrollView(scroller, { height: 90000, clamped: true });
    view.top = view.height - 600;
    fireEvent.scroll(scroller);
    const turn = (n: number) => message(n, "user", `turn ${n}`);
    // A turn stored at the bottom is followed; so is a cut that shortens the thread.
    view.height += 300;
    rerender(<Transcript {...props} messages={[...messages, turn(201)]} />);
    expect(view.top).toBe(view.height - 600);
    view.height -= 2000;
    view.top = Math.min(view.top, view.height - 600);
    rerender(<Transcript {...props} messages={messages.slice(0, 190)} />);
    expect(view.top).toBe(view.height - 600);
    // The reader scrolls up and the frame draws a new turn before the scroll's event.
    view.top -= 400;
    view.height += 300;
    rerender(<Transcript {...props} messages={[...messages.slice(0, 190), turn(191)]} />);
    expect(view.top).toBe(view.height - 300 - 600 - 400);
    fireEvent.scroll(scroller);
    expect(screen.getByRole("button", { name: /Jump to latest/ })).toBeInTheDocument();
  });

  it("reads only the rows near the view when a turn is stored and a reply streams, however long the thread", () => {
    let reads = 0;
    const counted = (messages: ChatMessageView[]) =>
      messages.map(({ content, ...m }) => Object.defineProperty(m, "content", { get: () => (reads++, content), enumerable: true }) as ChatMessageView);
    const readsAt = (length: number) => {
      const { rerender, props, unmount } = transcript({ messages: counted(thread(length)) });
      reads = 0;
      const stored = counted(thread(length + 1));
      rerender(<Transcript {...props} messages={stored} />);
      rerender(<Transcript {...props} messages={stored} live={live({ text: "stream" })} />);
      unmount();
      return reads;
    };
    expect(readsAt(6000)).toBe(readsAt(200));
  });

  it("draws no stored row again when a reload brings the same messages, and only the changed one otherwise", async () => {
    const messages = thread(6);
    const { rerender, props } = transcript({ messages });
    await waitFor(() => expect(screen.getByText("turn 1")).toBeInTheDocument());
    const drawn = vi.mocked(parseMessageMeta);
    drawn.mockClear();
    const reloaded = messages.map((m) => ({ ...m }));
    rerender(<Transcript {...props} messages={reloaded} />);
    rerender(<Transcript {...props} messages={reloaded} live={live({ text: "stream" })} />);
    expect(drawn).not.toHaveBeenCalled();
    const edited = reloaded.map((m) => (m.message_id === 4 ? { ...m, content: "turn 4, again" } : m));
    rerender(<Transcript {...props} messages={edited} />);
    expect(drawn).toHaveBeenCalledTimes(1);
    expect(screen.getByText("turn 4, again")).toBeInTheDocument();
  });
});

describe("MessageRow", () => {
  it("reads a tool message without metadata as a tool that ran", () => {
    const { container } = render(<MessageRow role="tool" text="out" meta={null} modelLabel="" />);
    expect(screen.getByText("tool")).toBeInTheDocument();
    expect(screen.getByText("ran")).toBeInTheDocument();
    expect(container.querySelector(".bg-accent-lime")).toHaveAttribute("title", "The tool ran");
  });

  it("keeps a stored tool row open when it is drawn again after scrolling away", async () => {
    const first = render(<MessageRow role="tool" messageId={41} text="out" meta={null} modelLabel="" />);
    await userEvent.click(screen.getByText("tool"));
    expect(first.container.querySelector("details")).toHaveAttribute("open");
    first.unmount();
    const again = render(<MessageRow role="tool" messageId={41} text="out" meta={null} modelLabel="" />);
    expect(again.container.querySelector("details")).toHaveAttribute("open");
    again.unmount();
    const other = render(<MessageRow role="tool" messageId={42} text="out" meta={null} modelLabel="" />);
    expect(other.container.querySelector("details")).not.toHaveAttribute("open");
  });

  it("keeps the nodes of a reply's turn when its stream ends, only the caret hidden", () => {
    const text = "```ts\nconst a = 1;\n```";
    const { container, rerender } = render(<MessageRow role="assistant" text={text} streaming meta={null} modelLabel="" />);
    const children = () => [...container.querySelector(".lumo-turn")!.childNodes];
    const whileStreaming = children();
    const code = container.querySelector("pre code");
    rerender(<MessageRow role="assistant" text={text} meta={{ model: "tiny" }} modelLabel="" />);
    // A child taken out or put in would make WebKit style every span of the turn's text again.
    expect(children()).toEqual(whileStreaming);
    expect(container.querySelector("pre code")).toBe(code);
    expect(container.querySelector(".lumo-caret")).toBeNull();
  });

  it("shows the recorded model over the current one, the time taken and the stop note", () => {
    render(<MessageRow role="assistant" text="partial" meta={{ model: " gpt-x ", elapsed_ms: 2400, stopped: true }} modelLabel="local — tiny" />);
    expect(screen.getByText("gpt-x")).toBeInTheDocument();
    expect(screen.queryByText("local — tiny")).not.toBeInTheDocument();
    expect(screen.getByTitle("How long this reply took to stream")).toHaveTextContent("2.4s");
    expect(screen.getByText("Stopped — what arrived above is saved.")).toBeInTheDocument();
  });

  it("edits in place: blank drafts send nothing, Enter resends the trimmed text, Escape cancels", async () => {
    const onSubmitEdit = vi.fn();
    const onCancelEdit = vi.fn();
    render(<MessageRow role="user" text="first" meta={null} modelLabel="" editing onSubmitEdit={onSubmitEdit} onCancelEdit={onCancelEdit} />);
    const box = screen.getByLabelText("Edit your message");
    expect(box).toHaveFocus();
    await userEvent.clear(box);
    await userEvent.type(box, "   {Enter}");
    expect(onSubmitEdit).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Save & resend" })).toBeDisabled();
    await userEvent.clear(box);
    await userEvent.type(box, "  second  {Enter}");
    expect(onSubmitEdit).toHaveBeenCalledWith("second");
    const escape = fireEvent.keyDown(box, { key: "Escape" });
    expect(escape).toBe(false); // claimed, so the window's Escape leaves the stream alone
    expect(onCancelEdit).toHaveBeenCalled();
  });
});
