// The palette's colour names live in Tailwind's colour namespace, where a few of them are also the
// names of other values (`text-base` is a font size): such a class silently sets both. This scans
// every class the page writes and asks Tailwind itself which ones the palette changes the meaning of.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { __unstable__loadDesignSystem } from "tailwindcss";
import { describe, expect, it } from "vitest";

const src = join(dirname(fileURLToPath(import.meta.url)), "..");
const tailwindRoot = dirname(createRequire(import.meta.url).resolve("tailwindcss/package.json"));

async function designSystem(css: string) {
  return __unstable__loadDesignSystem(css, {
    base: src,
    loadStylesheet: async (id: string, base: string) => {
      if (id.startsWith(".")) {
        const path = join(base, id);
        return { path, base: dirname(path), content: readFileSync(path, "utf8") };
      }
      const file = id === "tailwindcss" ? "index.css" : id.replace(/^tailwindcss\//, "").replace(/(\.css)?$/, ".css");
      const path = join(tailwindRoot, file);
      return { path, base: tailwindRoot, content: readFileSync(path, "utf8") };
    },
  });
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// Every token that could be a class, with its variants (`hover:`, `md:`) taken off.
function candidates(text: string): Set<string> {
  const found = new Set<string>();
  for (const token of text.match(/[A-Za-z0-9_\-:/.[\]#%!]+/g) ?? []) {
    const utility = token.replace(/^!/, "").split(":").at(-1)!;
    if (/^-?[a-z]/.test(utility) && utility.includes("-")) found.add(utility);
  }
  return found;
}

// Utilities whose meaning the palette changes although Tailwind already gives them another one.
async function collisions(paletteCss: string, classes: string[]): Promise<string[]> {
  const withoutColours = paletteCss.replace(/^\s*--color-(?!\*)[\w-]+:[^;]+;$/gm, "");
  const [palette, bare] = await Promise.all([designSystem(paletteCss), designSystem(withoutColours)]);
  const painted = palette.candidatesToCss(classes);
  const plain = bare.candidatesToCss(classes);
  return classes.filter((_, i) => plain[i] !== null && painted[i] !== plain[i]);
}

describe("palette colour names and Tailwind utilities", () => {
  const indexCss = readFileSync(join(src, "index.css"), "utf8");

  it("finds the collision the scan exists for", async () => {
    expect(await collisions(indexCss, ["text-base", "bg-base", "text-sm", "text-fg"])).toEqual(["text-base"]);
  });

  it("leaves no class in the page whose colour name is also another utility's value", async () => {
    const classes = new Set<string>();
    for (const file of sourceFiles(src)) for (const c of candidates(readFileSync(file, "utf8"))) classes.add(c);
    expect(await collisions(indexCss, [...classes].sort())).toEqual([]);
  }, 30_000);
});
