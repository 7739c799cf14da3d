// Text from outside the program (titles, names, summaries, file names, a model's Markdown and
// generated UI) may carry bidi embedding, override and isolate controls. Drawn as they are, one
// such control reorders everything after it to the end of its paragraph: "\u202Egnp.exe" reads
// "exe.png". Every outside text is drawn through OutsideText.tsx, which isolates it from what
// stands around it and each of these controls in a run of its own, where it governs nothing.
// The marks U+200E, U+200F and U+061C only steer the neutral characters beside them and stay.

const CONTROLS = /[\u202a-\u202e\u2066-\u2069]/;
const SPLIT = /([\u202a-\u202e\u2066-\u2069])/;

export interface BidiRun {
  text: string;
  control: boolean;
}

// The text as its plain runs and its controls, one control a run, in order; null when it holds
// no control, which is nearly always, so drawing it costs one test.
export function bidiRuns(text: string): BidiRun[] | null {
  if (!CONTROLS.test(text)) return null;
  return text
    .split(SPLIT)
    .filter((part) => part.length > 0)
    .map((part) => ({ text: part, control: CONTROLS.test(part) }));
}
