// A file attached to a user turn: name and size, the path, and the content
// on demand.

import { ChevronRight, FileText } from "lucide-react";
import { useState } from "react";
import { formatByteSize, type AttachedFile } from "./pieces";
import { inertBidi, OutsideText } from "../lib/OutsideText";

export function AttachedFileCard({ file, complete }: { file: AttachedFile; complete: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div data-attached-file="" className="my-2 rounded-md border border-[var(--color-border-strong)] bg-[var(--color-panel)] text-[12px]">
      <button
        type="button"
        aria-expanded={open}
        title={open ? "Hide the file content" : "Show the file content"}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-1.5 px-2.5 py-1.5 text-left hover:bg-[var(--color-hover)]"
      >
        <ChevronRight size={13} aria-hidden className={`shrink-0 transition-transform ${open ? "rotate-90" : ""}`} />
        <FileText size={13} aria-hidden className="shrink-0 text-[var(--color-accent)]" />
        <span className="min-w-0 truncate font-medium">
          <OutsideText text={file.name} />
        </span>
        <span className="shrink-0 text-[var(--color-fg-muted)]">{formatByteSize(file.bytes)}</span>
      </button>
      <div className="truncate px-2.5 pb-1.5 text-[10.5px] text-[var(--color-fg-muted)]" title={file.path}>
        <OutsideText text={file.path} />
      </div>
      {!complete && <div className="px-2.5 pb-1.5 text-[11px] text-[var(--color-yellow)]">This block was cut short — what arrived is shown.</div>}
      {open && (
        <pre className="max-h-[20rem] overflow-auto border-t border-[var(--color-border)] px-2.5 py-2 font-[family-name:var(--font-mono)] text-[11.5px] whitespace-pre">
          {inertBidi(file.content)}
        </pre>
      )}
    </div>
  );
}
