// The languages a code fence may name: the alias table onto the highlighter's eleven languages,
// and the label a code block shows. Apart from the highlighter, so a block is labelled before the
// highlighter's code has arrived.

export type Language = "ts" | "rust" | "python" | "go" | "json" | "shell" | "sql" | "css" | "yaml" | "diff" | "html" | "plain";

const LABELS: Record<Exclude<Language, "plain">, string> = {
  ts: "TypeScript",
  rust: "Rust",
  python: "Python",
  go: "Go",
  json: "JSON",
  shell: "Shell",
  sql: "SQL",
  css: "CSS",
  yaml: "YAML",
  diff: "Diff",
  html: "HTML",
};

const ALIASES: Partial<Record<string, Language>> = Object.create(null);
for (const [language, names] of [
  ["ts", "ts typescript tsx js javascript jsx mjs cjs mts cts"],
  ["rust", "rs rust"],
  ["python", "py python python3"],
  ["go", "go golang"],
  ["json", "json jsonc json5"],
  ["shell", "sh bash zsh shell console fish"],
  ["sql", "sql postgres postgresql mysql sqlite"],
  ["css", "css scss less"],
  ["yaml", "yml yaml"],
  ["diff", "diff patch"],
  ["html", "html htm xml svg vue"],
] as const) {
  for (const name of names.split(" ")) ALIASES[name] = language;
}

export function resolveLanguage(lang: string): Language {
  const key = lang.trim().toLowerCase();
  return ALIASES[key] ?? "plain";
}

export function languageLabel(lang: string): string {
  const language = resolveLanguage(lang);
  if (language !== "plain") return LABELS[language];
  return lang.trim() || "Text";
}
