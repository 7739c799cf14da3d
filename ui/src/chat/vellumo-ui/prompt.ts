// The system-prompt section that teaches VellumoUI to the model, written from
// the same catalog and limits the evaluator checks against.

import { ACTIONS, BUILTINS, COMPONENTS, signature, typeText, type ComponentDeclaration, type FunctionDeclaration } from "./catalog";
import { DEFAULT_CAPS } from "./evaluate";

export function componentEntry(declaration: ComponentDeclaration): string {
  const optional = declaration.props.filter((p) => !p.required).map((p) => `${p.name}: ${typeText(p)}`);
  const description = optional.length ? `${declaration.description} (optional: ${optional.join("; ")})` : declaration.description;
  return [signature(declaration), `  ${description}`, `  Example: ${declaration.example}`].join("\n");
}

export function functionEntry(declaration: FunctionDeclaration): string {
  return `${declaration.signature}\n  ${declaration.description}\n  Example: ${declaration.example}`;
}

export const WORKED_EXAMPLES: readonly string[] = [
  `findings = [["src/a.ts", "unused import"], ["src/b.ts", "missing null check"]]

root = Stack([
  Heading("Review", 3),
  Row([Metric("Files", 2), Metric("Findings", @Count(findings))]),
  Table(["File", "Problem"], findings, "Findings"),
  Buttons([
    Button("Ask about the null check", @Ask("Explain the missing null check in src/b.ts")),
    Button("Copy the file list", @Copy("src/a.ts, src/b.ts"))
  ])
])`,
  `root = Card("Plan", [
  Steps(steps, "Plan"),
  Callout("Safety", [Text("This only adds tables.")], "success"),
  Progress("Steps done", 1, @Count(steps))
])

steps = [
  { title: "Read the schema", status: "done" },
  { title: "Add the prompt table", status: "doing" },
  { title: "Run the suites", status: "todo" }
]`,
];

function rules(): string[] {
  return [
    "Put the explanation in normal prose. Add at most one ```vellumo-ui fenced block when a visual genuinely helps; never wrap the program in HTML.",
    "The block contains only VellumoUI statements. Everything the model says in prose outside the block is still rendered as markdown.",
    "The component vocabulary is closed. Do not invent components, props, functions or actions — the lists above are complete.",
    "Arguments are positional and follow the signature order. Required arguments come first; trailing `?` arguments may be omitted, or skipped with `null`.",
    "A program ends with a `root` statement that calls a component. References may be defined after the statement that uses them.",
    "Components render children passed explicitly. A child must itself be a component call; text is never a child — use Text(...).",
    "Actions are data: @Ask pre-fills the composer, @Copy copies, @Insert appends to the composer, @Open opens an http(s) link. No action runs work, writes files or calls the host.",
    `Keep programs small: at most ${DEFAULT_CAPS.nodes} rendered components, ${DEFAULT_CAPS.tableRows} table rows and ${DEFAULT_CAPS.chartPoints} chart points. Long prose belongs outside the block.`,
    "Quote strings with double quotes and escape a quote or backslash with a backslash. Numbers, booleans and null are written bare.",
    "Prefer plain, factual labels. Do not fabricate numbers; compute them with the built-ins from values you actually have.",
  ].map((rule, i) => `${i + 1}. ${rule}`);
}

function build(): string {
  return [
    "VELLUMO GENERATIVE UI (VellumoUI)",
    "Vellumo can render a reply as real UI instead of only prose. A fenced block whose info string is `vellumo-ui` is a VellumoUI program written in a small, closed language: statements of the form `name = expression`, with `root` as the entry component. Prose outside the block is rendered as markdown, so use one block when a card, table, diff, chart, steps, callout or follow-up button says it better than a paragraph.",
    "",
    "SYNTAX",
    "- `name = expression`, one statement per line. Blank lines are fine.",
    "- Values: strings, numbers, booleans (`true` / `false`), `null`, lists `[...]`, objects `{ key: value }`.",
    "- Calls: `Component(arg1, arg2)` for components; `@Name(args)` for built-in functions and safe actions.",
    "- References: use a statement's name as a value. They may point forward to a later statement.",
    "- Member access: `row.file`; on a list it plucks that field from every item (`rows.file`). Indexing: `items[0]`.",
    "- Operators: `|| && == != > < >= <= + - * /`, unary `! -`, and `condition ? a : b`.",
    "- A trailing, still-open statement is treated as unfinished while streaming; a finished program must be complete.",
    "",
    "COMPONENTS (closed vocabulary)",
    COMPONENTS.map(componentEntry).join("\n\n"),
    "",
    "BUILT-IN FUNCTIONS",
    BUILTINS.map(functionEntry).join("\n\n"),
    "",
    "SAFE ACTIONS",
    ACTIONS.map(functionEntry).join("\n\n"),
    "",
    "RULES",
    ...rules(),
    "",
    "WORKED EXAMPLES",
    WORKED_EXAMPLES.map((program, i) => `Example ${i + 1}:\n\`\`\`vellumo-ui\n${program}\n\`\`\``).join("\n\n"),
  ].join("\n");
}

let section: string | null = null;

export function vellumoUIPrompt(): string {
  section ??= build();
  return section;
}
