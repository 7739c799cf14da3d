import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { CodeBlock, highlighter } from "./CodeBlock";
import { copyText } from "./clipboard";

vi.mock("./clipboard", () => ({ copyText: vi.fn() }));
const copy = vi.mocked(copyText);

describe("CodeBlock", () => {
  beforeAll(() => highlighter.load());
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    copy.mockReset();
  });

  it("draws tokens of one kind in a row, with the whitespace after them, as one span of their kind's class", () => {
    const code = "export const x = 1 // one\n  return x;";
    const { container } = render(<CodeBlock code={code} lang="tsx" />);
    expect(container.querySelector("[data-code-block]")).not.toBeNull();
    expect(screen.getByText("TypeScript")).toBeInTheDocument();
    // Plain runs between them are text, not elements of their own.
    expect([...container.querySelectorAll("code span span")].map((span) => [span.className, span.textContent])).toEqual([
      ["tok-keyword", "export const"],
      ["tok-operator", "= "],
      ["tok-number", "1 "],
      ["tok-comment", "// one\n  "],
      ["tok-keyword", "return"],
      ["tok-punctuation", ";"],
    ]);
    expect(container.querySelector("code")?.textContent).toBe(code);
  });

  it("shows an unknown language as plain text under its own name, and empty code as (empty)", () => {
    const { container, rerender } = render(<CodeBlock code="main = print 1" lang=" Haskell " />);
    expect(screen.getByText("Haskell")).toBeInTheDocument();
    expect(container.querySelector("[class^='tok-']")).toBeNull();
    rerender(<CodeBlock code="" lang="ts" />);
    expect(screen.getByText("(empty)")).toBeInTheDocument();
  });

  it("marks a streaming block as writing", () => {
    const { rerender } = render(<CodeBlock code="x" lang="" streaming />);
    expect(screen.getByText("writing")).toBeInTheDocument();
    rerender(<CodeBlock code="x" lang="" />);
    expect(screen.queryByText("writing")).toBeNull();
  });

  it("toggles soft wrap and reports it", () => {
    render(<CodeBlock code="x" lang="" />);
    const toggle = screen.getByRole("button", { name: "Wrap long lines" });
    expect(toggle).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Disable soft wrap" })).toHaveAttribute("aria-pressed", "true");
  });

  it("says Copied for 1400 ms after a successful copy, and nothing after a failed one", async () => {
    copy.mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    render(<CodeBlock code="echo hi" lang="sh" />);
    const button = screen.getByRole("button", { name: "Copy code" });
    await act(async () => fireEvent.click(button));
    expect(copy).toHaveBeenCalledWith("echo hi");
    expect(button).toHaveTextContent("Copied");
    act(() => vi.advanceTimersByTime(1399));
    expect(button).toHaveTextContent("Copied");
    act(() => vi.advanceTimersByTime(1));
    expect(button).toHaveTextContent("Copy");
    await act(async () => fireEvent.click(button));
    expect(button).toHaveTextContent("Copy");
    expect(button).not.toHaveTextContent("Copied");
  });
});

describe("CodeBlock before the highlighter has arrived", () => {
  it("shows the code uncoloured under its label, then coloured, streaming or not", async () => {
    vi.resetModules();
    const fresh = await import("./CodeBlock");
    const { container, rerender } = render(<fresh.CodeBlock code={"fn main() {}"} lang="rs" streaming />);
    expect(screen.getByText("Rust")).toBeInTheDocument();
    expect(container.querySelector("code")?.textContent).toBe("fn main() {}");
    expect(container.querySelector("[class^='tok-']")).toBeNull();
    expect((await screen.findByText("fn")).className).toBe("tok-keyword");
    rerender(<fresh.CodeBlock code={"fn main() {}"} lang="rs" />);
    expect(screen.getByText("fn").className).toBe("tok-keyword");
  });
});

describe("CodeBlock streamed", () => {
  beforeAll(() => highlighter.load());

  // Drawn again as fewer, longer runs, a done block puts every line in anew.
  it.each(["ts", ""])("keeps the runs a streamed %j block drew once it is done and its fence has taken the last line break", (lang) => {
    const line = (i: number) => `export function step${i}(state: { left: number }): number { return state.left - ${i}; } // tick ${i}\n`;
    const code = Array.from({ length: 400 }, (_, i) => line(i)).join("");
    const { container, rerender } = render(<CodeBlock code="" lang={lang} streaming />);
    // The last piece long enough that the block's lines are frozen to its very end.
    const last = code.length - 40 * line(0).length;
    for (let end = 1250; end < last; end += 1250) rerender(<CodeBlock code={code.slice(0, end)} lang={lang} streaming />);
    rerender(<CodeBlock code={code} lang={lang} streaming />);
    const runs = () => [...container.querySelector("code")!.children].map((run) => run.childElementCount);
    const streamed = runs();
    expect(streamed.length).toBeGreaterThan(5);
    rerender(<CodeBlock code={code.slice(0, -1)} lang={lang} />);
    expect(runs().slice(0, -2)).toEqual(streamed.slice(0, -2));
    expect(container.querySelector("code")!.textContent).toBe(code.slice(0, -1));
  });
});
