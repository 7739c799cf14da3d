// The closed vocabulary of VellumoUI: 24 components with their props and the
// texts the model is taught them by, five built-ins and four safe actions.
// The evaluator checks against this table and the prompt is written from it,
// so the two cannot drift apart.

export type PropKind =
  | "string"
  | "number"
  | "boolean"
  | "value"
  | "enum"
  | "action"
  | "elements"
  | "buttons"
  | "panels"
  | "strings"
  | "numbers"
  | "pairs"
  | "rows"
  | "records";

export interface FieldDeclaration {
  name: string;
  type: "string" | "number" | "enum";
  values?: string[];
  required: boolean;
  description: string;
}

export interface PropDeclaration {
  name: string;
  type: PropKind;
  values?: string[];
  fields?: FieldDeclaration[];
  required: boolean;
  description: string;
}

export interface ComponentDeclaration {
  name: string;
  props: PropDeclaration[];
  description: string;
  example: string;
}

export interface FunctionDeclaration {
  name: string;
  signature: string;
  description: string;
  example: string;
}

const req = (name: string, type: PropKind, description: string): PropDeclaration => ({ name, type, required: true, description });
const opt = (name: string, type: PropKind, description: string): PropDeclaration => ({ name, type, required: false, description });
const choice = (name: string, values: string[], description: string): PropDeclaration => ({ name, type: "enum", values, required: false, description });
const records = (name: string, fields: FieldDeclaration[], description: string): PropDeclaration => ({ name, type: "records", fields, required: true, description });
const field = (name: string, type: FieldDeclaration["type"], description: string, required = true, values?: string[]): FieldDeclaration =>
  values ? { name, type, values, required, description } : { name, type, required, description };

const component = (name: string, description: string, example: string, ...props: PropDeclaration[]): ComponentDeclaration => ({ name, props, description, example });

const TONES_METRIC = ["default", "accent", "warn", "danger"];

export const COMPONENTS: readonly ComponentDeclaration[] = [
  component(
    "Card",
    "A bordered block with a title — the default container for a visual answer.",
    'Card("Summary", [Text("All checks passed.")])',
    req("title", "string", "what the card is about"),
    req("children", "elements", "the components inside the card"),
    opt("footnote", "string", "a small line under the content"),
  ),
  component(
    "Row",
    "Places children side by side; they wrap when the column is narrow.",
    'Row([Metric("Files", 4), Metric("Findings", 2)])',
    req("children", "elements", "the components in the row"),
    choice("align", ["start", "center", "end", "stretch"], "vertical alignment"),
    opt("gap", "number", "horizontal gap in Tailwind steps (default 3)"),
  ),
  component(
    "Stack",
    "Places children in a vertical column with a consistent gap.",
    'Stack([Heading("Plan", 3), Text("Three steps.")])',
    req("children", "elements", "the components in the stack"),
    opt("gap", "number", "vertical gap in Tailwind steps (default 3)"),
  ),
  component(
    "Grid",
    "A responsive grid of equally sized cells — good for metrics and small cards.",
    'Grid([Badge("ok"), Badge("tests", "accent")], 2)',
    req("children", "elements", "the cells of the grid"),
    opt("columns", "number", "column count from 1 to 6 (default 2)"),
  ),
  component(
    "Heading",
    "A section heading; level 1 is the largest and 6 the smallest.",
    'Heading("Findings", 3)',
    req("text", "string", "the heading text"),
    opt("level", "number", "heading level 1–6 (default 3)"),
  ),
  component(
    "Text",
    "A paragraph of plain text.",
    'Text("Nothing to report.", "muted")',
    req("text", "string", "the paragraph content"),
    choice("tone", ["default", "muted", "strong"], "visual weight"),
  ),
  component(
    "Badge",
    "A small status pill for a short label.",
    'Badge("warning", "warn")',
    req("label", "string", "the short label"),
    choice("tone", ["neutral", "accent", "warn", "danger", "success"], "colour"),
  ),
  component(
    "Callout",
    "An emphasised note with a title — for warnings, risks or good news.",
    'Callout("Careful", [Text("This rewrites the schema.")], "warn")',
    req("title", "string", "the note's title"),
    req("children", "elements", "the note's content"),
    choice("tone", ["info", "warn", "danger", "success"], "colour"),
  ),
  component(
    "Metric",
    "One number that matters, with a label and an optional hint.",
    'Metric("Findings", 3, "2 in src/a.ts")',
    req("label", "string", "what the number counts"),
    req("value", "value", "the number or short value"),
    opt("hint", "string", "a small line under the value"),
    choice("tone", TONES_METRIC, "colour"),
  ),
  component(
    "Facts",
    "A two-column definition list of label/value pairs.",
    'Facts([["Path", "src/a.ts"], ["Lines", "42"]], "File")',
    req("pairs", "pairs", "label/value pairs"),
    opt("title", "string", "an optional title"),
  ),
  component(
    "Table",
    "A real table: header cells and rows of text or numbers. Up to 500 rows.",
    'Table(["File", "Issue"], [["src/a.ts", "unused import"]], "Findings")',
    req("columns", "strings", "the header cells"),
    req("rows", "rows", "the body rows, each matching the header length"),
    opt("caption", "string", "an optional caption"),
  ),
  component(
    "List",
    "A bulleted or numbered list of short strings.",
    'List(["read the schema", "write the prompt table"], false, "Steps")',
    req("items", "strings", "the list items"),
    opt("ordered", "boolean", "use numbers instead of bullets (default false)"),
    opt("title", "string", "an optional title"),
  ),
  component(
    "Code",
    "A syntax-highlighted code block with a language label and copy button.",
    'Code("ts", "const x = 1;", "example.ts")',
    req("language", "string", "the language id (ts, rust, python, go, json, shell, sql, yaml, css, html, diff)"),
    req("code", "string", "the exact code, already a string"),
    opt("title", "string", "an optional file name"),
  ),
  component(
    "Patch",
    "A unified diff rendered with insert/delete colours — for proposed changes.",
    'Patch("Fix the import", "--- a.ts\\n+++ b.ts\\n-import x\\n+import y")',
    req("title", "string", "what the patch does"),
    req("diff", "string", "a unified diff as text"),
  ),
  component(
    "Steps",
    "An ordered list of steps with an optional detail line and a status.",
    'Steps([{ title: "Read", status: "done" }, { title: "Write", detail: "v9", status: "doing" }], "Plan")',
    records(
      "steps",
      [
        field("title", "string", "the step"),
        field("detail", "string", "one line of explanation", false),
        field("status", "enum", "progress", false, ["todo", "doing", "done", "blocked"]),
      ],
      "the steps in order",
    ),
    opt("title", "string", "an optional title"),
  ),
  component(
    "Progress",
    "A labelled progress bar with an explicit value and maximum.",
    'Progress("Tests", 7, 10)',
    req("label", "string", "what is progressing"),
    req("value", "number", "the current value"),
    opt("max", "number", "the maximum (default 100)"),
  ),
  component(
    "Bars",
    "A bar chart of labelled values, drawn as inline SVG. Up to 200 bars.",
    'Bars([{ label: "app", value: 12 }, { label: "core", value: 7 }], "Commits")',
    records("data", [field("label", "string", "the bar's name"), field("value", "number", "the bar's height")], "the bars"),
    opt("title", "string", "an optional title"),
  ),
  component(
    "Line",
    "A line chart of numbers, drawn as inline SVG. Up to 200 points.",
    'Line([1, 4, 2, 8], ["Mon", "Tue", "Wed", "Thu"], "Latency")',
    req("points", "numbers", "the values in order"),
    opt("labels", "strings", "optional labels aligned with the points"),
    opt("title", "string", "an optional title"),
  ),
  component(
    "Sparkline",
    "A tiny inline trend line for one series of numbers. Up to 200 points.",
    'Sparkline([3, 5, 4, 9, 7], "Requests")',
    req("points", "numbers", "the values in order"),
    opt("label", "string", "an accessible label"),
  ),
  component(
    "Tabs",
    "Tabbed panels; the labels and the panels line up by index.",
    'Tabs(["Summary", "Detail"], [[Text("Fast.")], [Text("p95 is 40ms.")]])',
    req("labels", "strings", "one label per panel"),
    req("panels", "panels", "one component list per label"),
  ),
  component(
    "Accordion",
    "Collapsible sections; the titles and the panels line up by index.",
    'Accordion(["Why", "How"], [[Text("It is safer.")], [Text("One schema file.")]])',
    req("titles", "strings", "one title per panel"),
    req("panels", "panels", "one component list per title"),
  ),
  component(
    "Buttons",
    "A row of actions the human can press — the only interactive surface VellumoUI has.",
    'Buttons([Button("Ask", @Ask("Explain this")), Button("Copy", @Copy("text"))])',
    req("children", "buttons", "the buttons"),
  ),
  component(
    "Button",
    "One safe action: ask a follow-up, copy text, insert text, or open an http(s) link.",
    'Button("Ask follow-up", @Ask("Why did this fail?"))',
    req("label", "string", "the button text"),
    req("action", "action", "one of @Ask, @Copy, @Insert, @Open"),
    choice("variant", ["primary", "ghost", "danger"], "visual style"),
  ),
  component("Divider", "A horizontal rule with breathing room.", "Divider()", opt("spacing", "number", "vertical margin in Tailwind steps (default 3)")),
];

export const COMPONENT_BY_NAME: ReadonlyMap<string, ComponentDeclaration> = new Map(COMPONENTS.map((c) => [c.name, c]));

export const BUILTINS: readonly FunctionDeclaration[] = [
  { name: "Count", signature: "@Count(items: any[]) -> number", description: "How many items are in a list.", example: "@Count(findings)" },
  { name: "Sum", signature: "@Sum(values: number[]) -> number", description: "Adds a list of numbers.", example: "@Sum([3, 4, 5])" },
  { name: "Avg", signature: "@Avg(values: number[]) -> number", description: "The arithmetic mean of a non-empty list of numbers.", example: "@Avg([3, 4, 5])" },
  { name: "Percent", signature: "@Percent(value: number, total: number) -> string", description: 'A rounded percentage such as "75%".', example: "@Percent(3, 4)" },
  {
    name: "Join",
    signature: "@Join(values: string[], separator?: string) -> string",
    description: 'Joins strings with ", " unless a separator is given.',
    example: '@Join(["a", "b"], " · ")',
  },
];

export const ACTIONS: readonly FunctionDeclaration[] = [
  { name: "ask", signature: "@Ask(text: string) -> Action", description: "Pre-fill the composer with a follow-up question. Never sends it.", example: '@Ask("Explain the first finding")' },
  { name: "copy", signature: "@Copy(text: string) -> Action", description: "Copy text to the clipboard.", example: '@Copy("src/a.ts, src/b.ts")' },
  { name: "insert", signature: "@Insert(text: string) -> Action", description: "Append text to the composer without sending it.", example: '@Insert("Also check src/c.ts")' },
  {
    name: "open",
    signature: "@Open(url: string) -> Action",
    description: "Open an http:// or https:// link in the system browser. No other scheme.",
    example: '@Open("https://developer.mozilla.org/en-US/docs/Web/HTML")',
  },
];

const quoted = (values: string[]) => values.map((v) => `"${v}"`).join(" | ");

const SIMPLE_TYPE_TEXT: Record<string, string> = {
  string: "string",
  number: "number",
  boolean: "boolean",
  value: "string | number",
  action: "Action",
  elements: "Component[]",
  buttons: "Button[]",
  panels: "Component[][]",
  strings: "string[]",
  numbers: "number[]",
  pairs: "[string, string][]",
  rows: "(string | number)[][]",
};

export function fieldTypeText(f: FieldDeclaration): string {
  return f.type === "enum" ? quoted(f.values ?? []) : f.type;
}

export function typeText(prop: PropDeclaration): string {
  if (prop.type === "enum") return quoted(prop.values ?? []);
  if (prop.type === "records") {
    const fields = (prop.fields ?? []).map((f) => `${f.name}${f.required ? "" : "?"}: ${fieldTypeText(f)}`);
    return `{${fields.join(", ")}}[]`;
  }
  return SIMPLE_TYPE_TEXT[prop.type] ?? prop.type;
}

export function enumValuesText(values: string[]): string {
  return quoted(values);
}

export function signature(declaration: ComponentDeclaration): string {
  return `${declaration.name}(${declaration.props.map((p) => `${p.name}${p.required ? "" : "?"}: ${typeText(p)}`).join(", ")})`;
}
