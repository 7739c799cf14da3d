// The chat tab's transient notice, shown as a polite status at the top centre, under the header,
// where it covers no control of the composer; the controller decides when it comes and goes.
// Notices quote titles and paths, so their bidi controls are made inert.

import { inertBidi } from "../../lib/OutsideText";

export function Toast({ text }: { text: string | null }) {
  return (
    <div role="status" aria-live="polite" className="pointer-events-none absolute inset-x-0 top-14 z-40 flex justify-center">
      {text && <div className="rounded-full border border-border-strong bg-elevated px-4 py-1.5 text-sm text-fg shadow-lg">{inertBidi(text)}</div>}
    </div>
  );
}
