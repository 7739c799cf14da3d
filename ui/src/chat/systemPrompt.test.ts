import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
import { PERSONA_TOOLS, personaPrompt } from "./systemPrompt";

// The agent's declarations, as the C++ tests pin them to its catalogue.
const declared: string[] = JSON.parse(
  readFileSync(new URL("../../../tests/agent/golden/tool_declarations.json", import.meta.url), "utf8"),
).map((d: { function: { name: string } }) => d.function.name);

test("the persona names only the agent's own tools, and each through the one list", () => {
  const named = Object.values(PERSONA_TOOLS);
  for (const name of named) expect(declared).toContain(name);
  const quoted = new Set(personaPrompt.match(/\b[a-z]+(?:_[a-z]+)+\b/g));
  expect([...quoted].sort()).toEqual([...named].sort());
});
