// The chat tab's transient notice: a new text replaces the one showing, and the notice goes
// 1800 ms after the last call.

import { useCallback, useEffect, useRef, useState } from "react";

export const TOAST_MS = 1800;

export function useToast(): { toast: string | null; notify: (text: string) => void } {
  const [toast, setToast] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const notify = useCallback((text: string) => {
    if (timer.current) clearTimeout(timer.current);
    setToast(text);
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, TOAST_MS);
  }, []);
  return { toast, notify };
}

export function Toast({ text }: { text: string | null }) {
  return (
    <div role="status" aria-live="polite" className="pointer-events-none absolute inset-x-0 bottom-6 z-40 flex justify-center">
      {text && <div className="rounded-full border border-border-strong bg-elevated px-4 py-1.5 text-sm text-fg shadow-lg">{text}</div>}
    </div>
  );
}
