// Small pieces the surfaces page's panels share.
import type { ReactNode } from "react";

export const buttonClass =
  "inline-flex items-center gap-1.5 rounded-md border border-border-strong px-3 py-1 text-fg hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50";
export const primaryClass =
  "inline-flex items-center gap-1.5 rounded-md bg-accent px-3 py-1 font-medium text-on-accent hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50";

export function Danger({ children }: { children: ReactNode }) {
  return <p className="text-danger select-text">{children}</p>;
}

export function Badge({ children }: { children: ReactNode }) {
  return <span className="rounded-full border border-accent/50 px-1.5 text-[10.5px] text-accent">{children}</span>;
}

export function Mono({ children }: { children: ReactNode }) {
  return <span className="font-mono text-[12px] break-all select-text">{children}</span>;
}
