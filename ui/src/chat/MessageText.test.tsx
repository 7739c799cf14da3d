import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SLICE_CHARS } from "./blockSlices";
import { MessageText } from "./MessageText";
import { appendFileBlocks } from "./pieces";

describe("MessageText", () => {
  it("renders Markdown blocks inside md-content with the given class", () => {
    const { container } = render(<MessageText text={"# Plan\n\n- [x] read\n- write\n\n| a | b |\n|---|--:|\n| 1 | 2 |"} className="extra" />);
    expect(container.firstElementChild).toHaveClass("md-content", "extra");
    expect(screen.getByRole("heading", { level: 1, name: "Plan" })).toBeInTheDocument();
    const box = screen.getByRole("checkbox", { name: "done" });
    expect(box).toBeChecked();
    expect(box).toHaveAttribute("tabindex", "-1");
    expect(screen.getByRole("columnheader", { name: "b" })).toHaveStyle({ textAlign: "right" });
  });

  it("hands a link's click to the callback instead of following it", () => {
    const onOpenLink = vi.fn();
    render(<MessageText text="see [the docs](https://example.org/docs)" onOpenLink={onOpenLink} />);
    const link = screen.getByRole("link", { name: "the docs" });
    expect(link).toHaveAttribute("title", "https://example.org/docs");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(onOpenLink).toHaveBeenCalledWith("https://example.org/docs");
  });

  it("turns markup, images and unsafe links into text", () => {
    const { container } = render(
      <MessageText text={'<img src=x onerror="alert(1)"> ![cat](https://example.org/c.png) [x](javascript:alert(1)) [m](mailto:a@b.c)'} />,
    );
    expect(container.querySelector("img, a, script")).toBeNull();
    expect(container.textContent).toBe('<img src=x onerror="alert(1)"> Image: cat x m');
  });

  it("draws fenced code with the highlighter", async () => {
    const { container } = render(<MessageText text={"```rust\nfn main() {}\n```"} />);
    await waitFor(() => expect(container.querySelector("[data-code-block] .tok-keyword")?.textContent).toBe("fn "));
  });

  it("shows attached files as cards that open on demand", () => {
    const text = appendFileBlocks("please read", [{ path: "/src/notes.md", bytes: 2048, content: "# not a heading here" }]);
    render(<MessageText text={text} />);
    expect(screen.getByText("please read")).toBeInTheDocument();
    expect(screen.queryByRole("heading")).toBeNull();
    const toggle = screen.getByRole("button", { name: /notes\.md/ });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(toggle).toHaveAttribute("title", "Show the file content");
    expect(screen.getByText("20 B")).toBeInTheDocument();
    expect(screen.getByTitle("/src/notes.md")).toBeInTheDocument();
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("# not a heading here")).toBeInTheDocument();
  });

  it("says when a file block was cut short", () => {
    render(<MessageText text={"```vellumo-file path=a.txt bytes=99\npartial"} />);
    expect(screen.getByText("This block was cut short — what arrived is shown.")).toBeInTheDocument();
  });

  it("marks only the last, unclosed generated-UI block of a streaming reply as writing", async () => {
    const text = 'one\n```vellumo-ui\nroot = Text("first")\n```\ntwo\n```vellumo-ui\nroot = Text("sec';
    const { container } = render(<MessageText text={text} streaming />);
    await waitFor(() => expect(container.querySelectorAll("[data-vellumo-ui-block]")).toHaveLength(2));
    const blocks = container.querySelectorAll("[data-vellumo-ui-block]");
    expect(blocks[0]).not.toHaveTextContent("writing");
    expect(blocks[0]).toHaveTextContent("first");
    expect(blocks[1]).toHaveTextContent("writing");
    expect(blocks[1]).toHaveTextContent("sec");
  });

  it("keeps a generated-UI block inside a file block as the file's content", async () => {
    const program = '```vellumo-ui\nroot = Text("x")\n```';
    const { container, rerender } = render(<MessageText text={program} />);
    await waitFor(() => expect(container.querySelector("[data-vellumo-ui-block]")).not.toBeNull());
    rerender(<MessageText text={appendFileBlocks("", [{ path: "ui.md", bytes: 1, content: program }])} />);
    expect(container.querySelector("[data-vellumo-ui-block]")).toBeNull();
  });

  it("marks a streaming code block as writing only while it is the last block", () => {
    const { rerender } = render(<MessageText text={"```ts\nlet a"} streaming />);
    expect(screen.getByText("writing")).toBeInTheDocument();
    rerender(<MessageText text={"```ts\nlet a\n```\n\nafter"} streaming />);
    expect(screen.queryByText("writing")).toBeNull();
  });
});

describe("MessageText of a long text", () => {
  // Paragraphs of about 200 characters, several slices' worth.
  const paragraphs = Array.from({ length: Math.ceil((3 * SLICE_CHARS) / 200) }, (_, i) => `Paragraph ${i}: ${"word ".repeat(40).trim()}`);
  const long = paragraphs.join("\n\n");
  // Lines enough for a block of more than a slice.
  const lines = Math.ceil(SLICE_CHARS / 6) + 100;
  const drawn = (container: HTMLElement) => [...container.querySelectorAll(".md-content > p")].map((p) => p.textContent);

  it("draws a bounded slice of whole blocks first and the rest, in order, on the frames after", async () => {
    const { container } = render(<MessageText text={long} />);
    const first = drawn(container);
    expect(first.length).toBeGreaterThan(0);
    expect(first.length * paragraphs[0]!.length).toBeLessThanOrEqual(SLICE_CHARS);
    expect(first).toEqual(paragraphs.slice(0, first.length));
    await waitFor(() => expect(drawn(container)).toHaveLength(paragraphs.length));
    expect(drawn(container)).toEqual(paragraphs);
  });

  it.each([
    ["a code block", "```\n" + "x = 1\n".repeat(lines) + "```", (c: HTMLElement) => c.querySelector("pre")?.textContent?.split("\n").filter(Boolean).length, lines],
    ["a table", "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(lines), (c: HTMLElement) => c.querySelectorAll("tbody tr").length, lines],
  ])("draws %s longer than a slice whole in its first frame", (_, text, count, expected) => {
    const { container } = render(<MessageText text={text} />);
    expect(count(container)).toBe(expected);
  });

  it("draws each growth of a drawn text less than a slice at once, however far the growths add up", async () => {
    const { container, rerender } = render(<MessageText text={long} streaming />);
    await waitFor(() => expect(drawn(container)).toHaveLength(paragraphs.length));
    let text = long;
    const grown = [...paragraphs];
    for (let step = 0; step < 5; step++) {
      const more = paragraphs.slice(0, 40).map((p) => `${step} ${p}`);
      text += `\n\n${more.join("\n\n")}`;
      grown.push(...more);
      rerender(<MessageText text={text} streaming />);
      expect(drawn(container)).toEqual(grown);
    }
  });

  it("puts each further slice in the page within its frame's callback, after the frame's scroll events", () => {
    const frames: FrameRequestCallback[] = [];
    const ask = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    try {
      const { container } = render(<MessageText text={long} />);
      const first = drawn(container).length;
      expect(frames).toHaveLength(1);
      frames.shift()!(0);
      expect(drawn(container).length).toBeGreaterThan(first);
    } finally {
      ask.mockRestore();
    }
  });

  it("marks no block streaming until the last one is drawn", async () => {
    render(<MessageText text={`${long}\n\n\`\`\`ts\nlet a`} streaming />);
    expect(screen.queryByText("writing")).toBeNull();
    expect(await screen.findByText("writing")).toBeInTheDocument();
  });
});
