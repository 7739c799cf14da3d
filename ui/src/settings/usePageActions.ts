// The busy/error/notice pattern shared by the settings pages: each action runs with busy set,
// shows its failure text unchanged, and hands a wrong-shaped desktop answer to the error screen.
import { useCallback, useRef, useState } from "react";
import { BridgeShapeError, errorText } from "../api/answers";
import { useCrash } from "../lib/useCrash";

export function usePageActions() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const crash = useCrash();
  const crashRef = useRef(crash);
  crashRef.current = crash;

  // A failure that is not the user's to fix goes to the error screen; the rest shows its text.
  const fail = useCallback((failure: unknown) => {
    if (failure instanceof BridgeShapeError) crashRef.current(failure);
    else setError(errorText(failure));
  }, []);

  // Runs one action; `work` returns the notice to show, or nothing.
  const run = useCallback(
    async (work: () => Promise<string | null | void>) => {
      setBusy(true);
      setError(null);
      setNotice(null);
      try {
        const shown = await work();
        if (shown) setNotice(shown);
      } catch (failure) {
        fail(failure);
      } finally {
        setBusy(false);
      }
    },
    [fail],
  );

  return { busy, error, notice, setError, setNotice, fail, run };
}
