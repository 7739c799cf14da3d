import { describe, expect, it } from "vitest";
import { highlightCode, type HighlightToken } from "./highlight";
import { highlightGrowing, type GrowingHighlight } from "./highlightStream";

// Kind of every character: two token lists draw the same when these agree.
const kinds = (tokens: readonly HighlightToken[]) => tokens.flatMap((t) => [...t.text].map(() => t.kind)).join(",");
const flat = (h: GrowingHighlight) => [...h.segments.flat(), ...h.tail];

const LINES: Record<string, (i: number) => string> = {
  ts: (i) => (i % 7 === 3 ? `/* a comment\n   over lines ${i} */` : i % 11 === 5 ? `const t = \`line ${i}\nstill the template\`;` : `export function f${i}(a: number) { return a + ${i}; } // ${i}`),
  python: (i) => (i % 9 === 4 ? `s = """doc\n${i}\n"""` : `def f${i}(x):  # ${i}\n    return x * ${i}`),
  yaml: (i) => `key${i}: "value ${i}" # note`,
  diff: (i) => (i % 2 ? `+added ${i}` : `-removed ${i}`),
  shell: (i) => `echo "$HOME/${i}" # ${i} and a#b`,
  html: (i) => `<div class="row ${i}"\n  id="r${i}">text ${i}</div>`,
};

describe("highlighting a block that grows", () => {
  it.each(Object.keys(LINES))("colours %s as highlighting the whole text does, at every step", { timeout: 30_000 }, (lang) => {
    const code = Array.from({ length: 80 }, (_, i) => LINES[lang]!(i)).join("\n");
    let h: GrowingHighlight | null = null;
    for (let end = 0; end <= code.length; end += 41) {
      const part = code.slice(0, end);
      h = highlightGrowing(h, part, lang);
      expect(kinds(flat(h))).toBe(kinds(highlightCode(part, lang)));
    }
  });

  it("tokenizes only the tail again: earlier segments stay the same objects and the tail stays short", () => {
    const code = Array.from({ length: 2000 }, (_, i) => LINES.ts!(i)).join("\n");
    let h: GrowingHighlight | null = null;
    let longestTail = 0;
    for (let end = 0; end <= code.length; end += 200) {
      const next = highlightGrowing(h, code.slice(0, end), "ts");
      // One check a step: an expect for each of some sixty segments at each of 550 steps made
      // this test the slowest of its project, past its time limit on a loaded machine.
      const replaced = (h?.segments ?? []).flatMap((segment, i) => (next.segments[i] === segment ? [] : [i]));
      expect(replaced, `segments drawn again at ${end}`).toEqual([]);
      longestTail = Math.max(longestTail, next.tail.reduce((n, t) => n + t.text.length, 0));
      h = next;
    }
    expect(h!.segments.length).toBeGreaterThan(50);
    expect(longestTail).toBeLessThan(code.length / 20);
  });

  it("keeps all but the last segment when the text loses its last line break, as a closed fence's does", () => {
    const code = Array.from({ length: 200 }, (_, i) => LINES.ts!(i)).join("\n") + "\n";
    const grown = highlightGrowing(highlightGrowing(null, code.slice(0, code.length / 2), "ts"), code, "ts");
    expect(grown.settled).toBe(code);
    const closed = highlightGrowing(grown, code.slice(0, -1), "ts");
    expect(closed.segments.slice(0, -1)).toEqual(grown.segments.slice(0, -1));
    closed.segments.slice(0, -1).forEach((segment, i) => expect(segment).toBe(grown.segments[i]));
    expect(kinds(flat(closed))).toBe(kinds(highlightCode(code.slice(0, -1), "ts")));
  });

  it("starts again when the text is no longer a continuation, or the language changes", () => {
    const code = Array.from({ length: 100 }, (_, i) => LINES.ts!(i)).join("\n");
    const grown = highlightGrowing(null, code, "ts");
    const edited = "let x = 1;\n" + code;
    expect(kinds(flat(highlightGrowing(grown, edited, "ts")))).toBe(kinds(highlightCode(edited, "ts")));
    expect(kinds(flat(highlightGrowing(grown, code, "python")))).toBe(kinds(highlightCode(code, "python")));
  });
});
