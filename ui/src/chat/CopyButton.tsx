// A copy button that confirms a successful copy with "Copied" for 1400 ms; a
// failed copy shows nothing.

import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { copyText } from "./clipboard";

export interface CopyButtonProps {
  text: string;
  label?: string;
  title?: string;
  iconOnly?: boolean;
  className?: string;
}

export const COPIED_MS = 1400;

export function CopyButton({ text, label = "Copy", title, iconOnly = false, className = "" }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const name = title || label || "Copy";
  const copy = async () => {
    if (!(await copyText(text))) return;
    if (timer.current) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <button
      type="button"
      title={name}
      aria-label={name}
      onClick={copy}
      className={`inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] text-[var(--color-fg-muted)] hover:bg-[var(--color-hover)] hover:text-[var(--color-fg)] ${className}`}
    >
      {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
      {!iconOnly && <span>{copied ? "Copied" : label}</span>}
    </button>
  );
}
