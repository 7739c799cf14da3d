// The busy/error/notice pattern shared by the settings pages: each action runs with busy set,
// shows its failure text unchanged, and hands a wrong-shaped desktop answer to the error screen.
import { useCallback, useRef, useState } from "react";
import type { Failure, Result } from "../api/result";
import { useCrash } from "../lib/useCrash";

export function usePageActions() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const crash = useCrash();
  const crashRef = useRef(crash);
  crashRef.current = crash;

  // A failure that is not the user's to fix goes to the error screen; the rest shows its text.
  const fail = useCallback((failed: Failure) => {
    if (failed.crash) crashRef.current(failed.crash);
    else setError(failed.error);
  }, []);

  // Runs one action; `work` answers the notice to show, or nothing.
  const run = useCallback(
    async (work: () => Promise<Result<string | null | void>>) => {
      setBusy(true);
      setError(null);
      setNotice(null);
      try {
        const done = await work();
        if (!done.ok) fail(done);
        else if (done.value) setNotice(done.value);
      } finally {
        setBusy(false);
      }
    },
    [fail],
  );

  return { busy, error, notice, setError, setNotice, fail, run };
}
