// The one way the page draws a text that came from outside it; see bidi.ts for why.

import type { ReactNode } from "react";
import { bidiRuns } from "./bidi";

// The text with each bidi control in an isolate of its own, so none reaches past itself; the
// characters stay as they were, so a copy of the text still holds them.
export function inertBidi(text: string): ReactNode {
  const runs = bidiRuns(text);
  if (!runs) return text;
  return runs.map((run, i) => (run.control ? <bdi key={i}>{run.text}</bdi> : run.text));
}

// An outside text in a run of its own: its direction kept from the text around it, and its own
// controls inert.
export function OutsideText({ text }: { text: string }) {
  return <bdi>{inertBidi(text)}</bdi>;
}
