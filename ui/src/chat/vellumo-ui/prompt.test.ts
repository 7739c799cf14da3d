import { describe, expect, it } from "vitest";
import { ACTIONS, BUILTINS, COMPONENTS, COMPONENT_BY_NAME, signature } from "./catalog";
import { compileVellumoUI } from "./evaluate";
import { componentEntry, vellumoUIPrompt, WORKED_EXAMPLES } from "./prompt";

// An example as the model would write it: a Patch example's "\n" stands for
// the two characters, which the lexer reads back as a newline.
const asRoot = (expr: string) => `root = Stack([${expr}])`;

describe("the catalog's own examples", () => {
  it.each(COMPONENTS.map((c) => [c.name, c.example] as const))("%s: %s compiles without errors", (_name, example) => {
    const wrapped = example.startsWith("Button(") ? `root = Buttons([${example}])` : asRoot(example);
    const r = compileVellumoUI(wrapped);
    expect(r.errors).toEqual([]);
    expect(r.tree).not.toBeNull();
  });

  it.each(BUILTINS.map((f) => [f.signature, f.example] as const))("%s: %s compiles without errors", (_sig, example) => {
    expect(compileVellumoUI(`findings = [1, 2]\nroot = Metric("x", ${example})`).errors).toEqual([]);
  });

  it.each(ACTIONS.map((f) => [f.signature, f.example] as const))("%s: %s compiles without errors", (_sig, example) => {
    expect(compileVellumoUI(`root = Button("b", ${example})`).errors).toEqual([]);
  });

  it.each(WORKED_EXAMPLES.map((p, i) => [i + 1, p] as const))("worked example %i compiles without errors", (_n, program) => {
    const r = compileVellumoUI(program);
    expect(r.errors).toEqual([]);
    expect(r.incomplete).toBe(false);
    expect(r.tree).not.toBeNull();
  });
});

describe("vellumoUIPrompt", () => {
  const prompt = vellumoUIPrompt();

  it("writes each component as its signature, description with optional props, and example", () => {
    expect(componentEntry(COMPONENT_BY_NAME.get("Card")!)).toBe(
      [
        "Card(title: string, children: Component[], footnote?: string)",
        "  A bordered block with a title — the default container for a visual answer. (optional: footnote: string)",
        '  Example: Card("Summary", [Text("All checks passed.")])',
      ].join("\n"),
    );
    expect(componentEntry(COMPONENT_BY_NAME.get("Buttons")!).split("\n")[1]).toBe(
      "  A row of actions the human can press — the only interactive surface VellumoUI has.",
    );
    expect(componentEntry(COMPONENT_BY_NAME.get("Tabs")!).split("\n")[1]).toBe("  Tabbed panels; the labels and the panels line up by index.");
  });

  it("writes record and enum types in the signature", () => {
    expect(signature(COMPONENT_BY_NAME.get("Metric")!)).toBe(
      'Metric(label: string, value: string | number, hint?: string, tone?: "default" | "accent" | "warn" | "danger")',
    );
    expect(signature(COMPONENT_BY_NAME.get("Steps")!)).toBe(
      'Steps(steps: {title: string, detail?: string, status?: "todo" | "doing" | "done" | "blocked"}[], title?: string)',
    );
  });

  it("holds every section in order, the limits in rule 8, and is built once", () => {
    const headings = ["VELLUMO GENERATIVE UI (VellumoUI)", "SYNTAX", "COMPONENTS (closed vocabulary)", "BUILT-IN FUNCTIONS", "SAFE ACTIONS", "RULES", "WORKED EXAMPLES"];
    const lines = prompt.split("\n");
    const at = headings.map((h) => lines.indexOf(h));
    expect(at.every((n, i) => n >= 0 && (i === 0 || n > at[i - 1]!))).toBe(true);
    expect(prompt).toContain(
      "8. Keep programs small: at most 2000 rendered components, 500 table rows and 200 chart points. Long prose belongs outside the block.",
    );
    expect(prompt).toContain('Patch("Fix the import", "--- a.ts\\n+++ b.ts\\n-import x\\n+import y")');
    expect(prompt).toContain("Example 2:\n```vellumo-ui\nroot = Card(");
    expect(prompt.endsWith("]\n```")).toBe(true);
    expect(vellumoUIPrompt()).toBe(prompt);
  });
});
