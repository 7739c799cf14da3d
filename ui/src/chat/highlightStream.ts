// Highlighting a code block that grows at its end, as a streaming reply does. The lines before a
// clean line break are tokenized once and kept as frozen segments; each update tokenizes only
// the tail after them, so a long block costs each update about the same as a short one.
import { breaksBetweenTokens, tokenize, type HighlightToken } from "./highlight";

// Lines the tail gathers before they are frozen into a segment: few, since the tail is tokenized
// and drawn again on every update; the window draws a long tail more slowly than it keeps a long
// block's hundreds of segments.
const SEGMENT_LINES = 8;

export interface GrowingHighlight {
  lang: string;
  // The text of the frozen segments: a prefix of the code, ending just after a clean break.
  settled: string;
  segments: readonly HighlightToken[][];
  tail: HighlightToken[];
}

const textLength = (tokens: readonly HighlightToken[]) => tokens.reduce((n, t) => n + t.text.length, 0);

// The tokens before and after the last newline that stands inside a plain token (a clean break).
function splitAtLastBreak(tokens: HighlightToken[]): { head: HighlightToken[]; rest: HighlightToken[] } | null {
  for (let i = tokens.length - 1; i >= 0; i--) {
    const token = tokens[i]!;
    const newline = token.kind === "plain" ? token.text.lastIndexOf("\n") : -1;
    if (newline < 0) continue;
    const after = token.text.slice(newline + 1);
    return {
      head: [...tokens.slice(0, i), { kind: "plain", text: token.text.slice(0, newline + 1) }],
      rest: after ? [{ kind: "plain", text: after }, ...tokens.slice(i + 1)] : tokens.slice(i + 1),
    };
  }
  return null;
}

// The frozen segments of `previous` that `code` still starts with. A closed fence takes the
// block's last line break, which the last segment may hold: that one is tokenized again, not all.
function kept(previous: GrowingHighlight | null, code: string, lang: string): { settled: string; segments: readonly HighlightToken[][] } {
  if (previous === null || previous.lang !== lang) return { settled: "", segments: [] };
  let { settled, segments } = previous;
  while (segments.length > 0 && !code.startsWith(settled)) {
    settled = settled.slice(0, settled.length - textLength(segments.at(-1)!));
    segments = segments.slice(0, -1);
  }
  return { settled, segments };
}

/** The highlight of `code`, reusing the frozen segments of `previous` while the code still starts with them. */
export function highlightGrowing(previous: GrowingHighlight | null, code: string, lang: string): GrowingHighlight {
  if (!breaksBetweenTokens(lang)) return { lang, settled: "", segments: [], tail: tokenize(code, lang) };
  const { settled, segments } = kept(previous, code, lang);
  const tail = tokenize(code.slice(settled.length), lang);
  const split = splitAtLastBreak(tail);
  if (!split) return { lang, settled, segments, tail };
  const headLength = textLength(split.head);
  const lines = code.slice(settled.length, settled.length + headLength).split("\n").length - 1;
  if (lines < SEGMENT_LINES) return { lang, settled, segments, tail };
  return { lang, settled: code.slice(0, settled.length + headLength), segments: [...segments, split.head], tail: split.rest };
}
