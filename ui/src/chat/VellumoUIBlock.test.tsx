import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { highlighter } from "./CodeBlock";
import { VellumoUIBlock } from "./VellumoUIBlock";
import { renderVellumoUI } from "./vellumo-ui/render";
import { compileVellumoUI } from "./vellumo-ui/evaluate";

vi.mock("./vellumo-ui/evaluate", async (original) => {
  const real = await original<typeof import("./vellumo-ui/evaluate")>();
  return { ...real, compileVellumoUI: vi.fn(real.compileVellumoUI) };
});

vi.mock("./vellumo-ui/render", async (original) => {
  const real = await original<typeof import("./vellumo-ui/render")>();
  return { ...real, renderVellumoUI: vi.fn(real.renderVellumoUI) };
});

// The Code component's blocks are drawn coloured from their first render on.
beforeAll(() => highlighter.load());

const frame = (container: HTMLElement) => container.querySelector("[data-vellumo-ui-block]") as HTMLElement;

describe("VellumoUIBlock frame", () => {
  it("draws a finished program's tree under the Generated UI header", () => {
    const { container } = render(<VellumoUIBlock code={'root = Text("hello")'} />);
    expect(within(frame(container)).getByText("Generated UI")).toHaveAttribute(
      "title",
      "Written by the model as a VellumoUI program and rendered by Vellumo — not HTML.",
    );
    expect(container.querySelector(".vellumo-ui-root")).toHaveTextContent("hello");
    expect(frame(container)).not.toHaveAttribute("data-vellumo-ui-incomplete");
    expect(screen.getByRole("button", { name: "Copy the VellumoUI program the model wrote" })).toHaveTextContent("Program");
  });

  it("shows the first problem above whatever was drawn", () => {
    render(<VellumoUIBlock code={'root = Stack([Text("kept"), Nope(), Zap()])'} />);
    expect(screen.getByRole("alert")).toHaveTextContent("unknown component 'Nope'");
    expect(screen.getByRole("alert")).not.toHaveTextContent("'Zap'");
    expect(screen.getByText("kept")).toBeInTheDocument();
  });

  it("says nothing was rendered when a finished program has no root", () => {
    render(<VellumoUIBlock code={'a = Text("x")'} />);
    expect(screen.getByRole("alert")).toHaveTextContent("a VellumoUI program ends with `root = ...` — this one has no root statement");
    expect(screen.getByText("Nothing was rendered — fix the program and it will appear here.")).toBeInTheDocument();
  });

  it("treats an empty finished block as stopping mid-way", () => {
    const { container } = render(<VellumoUIBlock code="" />);
    expect(screen.getByText("The program stops mid-way — nothing to render yet.")).toBeInTheDocument();
    expect(frame(container)).toHaveAttribute("data-vellumo-ui-incomplete", "true");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says it is composing while streaming a program that has drawn nothing yet", () => {
    render(<VellumoUIBlock code="root =" streaming />);
    expect(screen.getByText("Composing the program…")).toBeInTheDocument();
    expect(screen.getByText("writing")).toBeInTheDocument();
  });

  it("keeps the last good tree while streaming, and drops it when streaming ends or the program changes", () => {
    const { rerender } = render(<VellumoUIBlock code={'root = Stack([Text("one")])'} streaming />);
    rerender(<VellumoUIBlock code={'root = Stack([Text("one")])\nroot2 = Nope(1 +'} streaming />);
    expect(screen.getByText("one")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    rerender(<VellumoUIBlock code={'root = Stack([Text("one")])\nroot = '} streaming />);
    expect(screen.getByText("one")).toBeInTheDocument();
    rerender(<VellumoUIBlock code={"a = b"} streaming />);
    expect(screen.queryByText("one")).toBeNull();
    rerender(<VellumoUIBlock code={"a = b"} />);
    expect(screen.getByRole("alert")).toHaveTextContent("no root statement");
  });

  it("confines a drawing failure to its block and clears it when the code changes", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const mock = vi.mocked(renderVellumoUI);
    const real = mock.getMockImplementation()!;
    const Boom = () => {
      throw new Error("bad tree");
    };
    mock.mockImplementation(() => <Boom />);
    const { rerender } = render(<VellumoUIBlock code={'root = Text("a")'} />);
    expect(screen.getByRole("alert")).toHaveTextContent("the program failed to render: bad tree");
    expect(spy.mock.calls.some((call) => call[0] === "VellumoUI renderer failed")).toBe(true);
    mock.mockImplementation(real);
    rerender(<VellumoUIBlock code={'root = Text("b")'} />);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("b")).toBeInTheDocument();
    spy.mockRestore();
  });
});

it("keeps a fault of the compiler inside the block", () => {
  const spy = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.mocked(compileVellumoUI).mockImplementationOnce(() => {
    throw new Error("compiler bug");
  });
  render(<VellumoUIBlock code={'root = Text("a")'} />);
  expect(screen.getByRole("alert")).toHaveTextContent("the program failed to render: compiler bug");
  spy.mockRestore();
});

describe("the 24 components", () => {
  const program = `root = Card("Report", [
  Row([Metric("Files", 4, "in src", "accent"), Metric("Errors", "none")], "center", 20),
  Stack([Heading("Zero", 0), Heading("Deep", 9)], 2),
  Grid([Badge("ok", "success"), Badge("odd", "loud")], 9),
  Text("line one\\nline two", "muted"),
  Callout("Careful", [Text("inside")], "warn"),
  Facts([["Path", "src/a.ts"]], "File"),
  Table(["File", "Issue"], [["a.ts", 3], ["b.ts"]], "Findings"),
  List(["first", "second"], true, "Order"),
  Code("py", "def f(): pass", "f.py"),
  Patch("Fix", "--- a\\n+++ b\\n@@ -1 +1 @@\\n-old\\n+new\\n\\n same"),
  Steps([{ title: "Read", status: "done" }, { title: "Write", detail: "v2", status: "doing" }, { title: "Ship" }], "Plan"),
  Progress("Tests", 150),
  Bars([{ label: "up", value: 10 }, { label: "down", value: -4 }], "Commits"),
  Line([5], ["only"], "Latency"),
  Sparkline([1, 3, 2], "Requests"),
  Tabs(["One", "Two", "Three"], [[Text("panel one")], [Text("panel two")]]),
  Accordion(["Why"], [[Text("because")]]),
  Buttons([Button("Ask", @Ask("why?"), "primary"), Button("Open", @Open("https://example.org"))]),
  Divider(12)
], "footnote here")`;

  it("draws every component of the catalog", () => {
    const onAction = vi.fn();
    const { container } = render(<VellumoUIBlock code={program} onAction={onAction} />);
    const ui = within(container.querySelector(".vellumo-ui-root") as HTMLElement);
    // Card, Row/Metric
    expect(ui.getByRole("heading", { level: 3, name: "Report" })).toBeInTheDocument();
    expect(ui.getByText("footnote here")).toBeInTheDocument();
    expect(ui.getByText("in src")).toBeInTheDocument();
    expect(ui.getByText("none")).toBeInTheDocument();
    // Heading levels clamp to 1..6
    expect(ui.getByRole("heading", { level: 1, name: "Zero" })).toBeInTheDocument();
    expect(ui.getByRole("heading", { level: 6, name: "Deep" })).toBeInTheDocument();
    // Grid clamps to six columns
    expect(ui.getByText("ok").parentElement).toHaveStyle({ gridTemplateColumns: "repeat(6, minmax(0, 1fr))" });
    expect(ui.getByText(/line one/)).toHaveClass("whitespace-pre-wrap");
    expect(ui.getByRole("note")).toHaveTextContent("Careful");
    expect(ui.getByText("src/a.ts").tagName).toBe("DD");
    // Table pads a short row to the header
    const rows = ui.getAllByRole("row");
    expect(rows.map((r) => r.querySelectorAll("td, th").length)).toEqual([2, 2, 2]);
    expect(ui.getByText("Findings").tagName).toBe("FIGCAPTION");
    expect(ui.getByText("first").parentElement?.tagName).toBe("OL");
    expect(container.querySelector("[data-code-block] .tok-keyword")?.textContent).toBe("def ");
    expect(ui.getByText("f.py")).toBeInTheDocument();
    // Patch
    const patch = ui.getByLabelText("Proposed patch: Fix");
    expect(within(patch).getByText("+new")).toHaveClass("tok-insert");
    expect(within(patch).getByText("-old")).toHaveClass("tok-delete");
    expect(within(patch).getByText("+++ b")).toHaveClass("tok-meta");
    // Steps statuses
    expect(ui.getByText("Done")).toBeInTheDocument();
    expect(ui.getByText("In progress")).toBeInTheDocument();
    expect(ui.getByText("To do")).toBeInTheDocument();
    // Progress clamps to its maximum
    const bar = ui.getByRole("progressbar", { name: "Tests" });
    expect(bar).toHaveAttribute("aria-valuenow", "100");
    expect(bar.firstElementChild).toHaveStyle({ width: "100%" });
    expect(ui.getByText("100/100")).toBeInTheDocument();
    // Bars: a negative value is drawn as zero
    const bars = ui.getByRole("img", { name: "Bar chart: Commits. up 10, down 0" });
    expect([...bars.querySelectorAll("rect")].map((r) => r.getAttribute("height"))).toEqual(["84", "0"]);
    // Line with one point sits at the centre
    const line = ui.getByRole("img", { name: "Line chart: Latency. 1 points from 5 to 5." });
    expect(line.querySelector("path")?.getAttribute("d")).toBe("M160.00 90.00");
    expect(ui.getByRole("img", { name: "Sparkline: Requests. 3 points from 1 to 3." })).toBeInTheDocument();
    // Tabs: the third tab has no panel
    fireEvent.click(ui.getByRole("tab", { name: "Three" }));
    expect(ui.getByRole("tabpanel")).toBeEmptyDOMElement();
    // Accordion closed at first
    expect(ui.getByText("because").closest("details")).not.toHaveAttribute("open");
    // Buttons hand their actions over
    fireEvent.click(ui.getByRole("button", { name: "Ask" }));
    expect(onAction).toHaveBeenCalledWith({ name: "ask", value: "why?" });
    fireEvent.click(ui.getByRole("button", { name: "Open" }));
    expect(onAction).toHaveBeenLastCalledWith({ name: "open", value: "https://example.org" });
    // Divider spacing clamps to 8 steps
    expect(container.querySelector(".vellumo-ui-root hr")).toHaveStyle({ marginTop: "32px" });
    // an unknown tone leaves the badge neutral, and only the first problem is shown
    expect(ui.getByText("odd")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent('Badge argument 2 (tone) expects "neutral" | "accent" | "warn" | "danger" | "success", but got "loud"');
    expect(screen.getByRole("alert")).not.toHaveTextContent("Table row 2 has 1 cells");
  });

  it("draws buttons disabled when the block has no action callback", () => {
    render(<VellumoUIBlock code={'root = Buttons([Button("Ask", @Ask("x"))])'} />);
    expect(screen.getByRole("button", { name: "Ask" })).toBeDisabled();
  });

  it("moves between tabs with the arrow, Home and End keys", () => {
    render(<VellumoUIBlock code={'root = Tabs(["A", "B", "C"], [[Text("a")], [Text("b")], [Text("c")]])'} />);
    const list = screen.getByRole("tablist", { name: "Generated UI tabs" });
    const selected = () => screen.getByRole("tab", { selected: true }).textContent;
    fireEvent.keyDown(list, { key: "ArrowLeft" });
    expect(selected()).toBe("C");
    expect(screen.getByRole("tab", { name: "C" })).toHaveFocus();
    expect(screen.getByRole("tabpanel")).toHaveTextContent("c");
    fireEvent.keyDown(list, { key: "ArrowRight" });
    expect(selected()).toBe("A");
    fireEvent.keyDown(list, { key: "End" });
    expect(selected()).toBe("C");
    fireEvent.keyDown(list, { key: "Home" });
    expect(selected()).toBe("A");
    expect(screen.getByRole("tab", { name: "A" })).toHaveAttribute("tabindex", "0");
    expect(screen.getByRole("tab", { name: "B" })).toHaveAttribute("tabindex", "-1");
  });
});
