// The self-update offer: checked once per page instance, only inside the desktop program.
import { useEffect, useRef, useState } from "react";
import {
  cancelUpdate,
  checkForUpdate,
  downloadAndInstallUpdate,
  isDesktop,
  restartProcess,
  type UpdateInfo,
} from "../platform/adapter";

type Phase =
  | { kind: "idle" }
  | { kind: "available" }
  | { kind: "downloading"; downloaded: number; total: number }
  | { kind: "failed"; message: string };

let checked = false;

export function downloadPercent(downloaded: number, total: number): number {
  return total > 0 ? Math.round((downloaded / total) * 100) : 0;
}

export function UpdateDialog() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  // A cancelled install rejects; that rejection returns to the offer instead of failing.
  const cancelled = useRef(false);

  useEffect(() => {
    if (checked || !isDesktop()) return;
    checked = true;
    checkForUpdate().then(
      (found) => {
        if (found) {
          setUpdate(found);
          setPhase({ kind: "available" });
        }
      },
      (error) => console.error("[updater] check failed:", error),
    );
  }, []);

  if (!update || phase.kind === "idle") return null;

  const install = async () => {
    let downloaded = 0;
    let total = 0;
    cancelled.current = false;
    setPhase({ kind: "downloading", downloaded, total });
    try {
      await downloadAndInstallUpdate(update.version, (event) => {
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
          downloaded = 0;
        } else if (event.event === "Progress") {
          downloaded += event.data.chunkLength;
        }
        setPhase({ kind: "downloading", downloaded, total });
      });
      await restartProcess();
    } catch (error) {
      if (cancelled.current) setPhase({ kind: "available" });
      else setPhase({ kind: "failed", message: error instanceof Error ? error.message : String(error) });
    }
  };
  const cancel = () => {
    cancelled.current = true;
    cancelUpdate().catch(() => {});
  };
  const later = () => setPhase({ kind: "idle" });
  const downloading = phase.kind === "downloading";
  const button = "rounded-md px-3 py-1.5";

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={downloading ? undefined : later}>
      <div
        role="dialog"
        aria-modal="true"
        className="w-[640px] max-w-[calc(100vw-64px)] space-y-3 rounded-xl border border-border-strong bg-elevated p-5 text-fg shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="text-[1rem] leading-normal font-semibold">
          {phase.kind === "failed" ? "Update failed" : `Update available: v${update.version}`}
        </h2>
        {phase.kind === "failed" ? (
          <p className="text-danger">{phase.message}</p>
        ) : downloading ? (
          <div className="space-y-2">
            <p>Downloading update… {downloadPercent(phase.downloaded, phase.total)}%</p>
            <div className="h-1.5 overflow-hidden rounded bg-hover">
              <div className="h-full bg-accent" style={{ width: `${downloadPercent(phase.downloaded, phase.total)}%` }} />
            </div>
            <p className="text-fg-muted">The app will restart automatically when the install finishes.</p>
          </div>
        ) : (
          <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap font-mono text-xs text-fg-muted">{update.body}</pre>
        )}
        {downloading && (
          <div className="flex justify-end">
            <button className={`${button} hover:bg-hover`} onClick={cancel}>Cancel</button>
          </div>
        )}
        {!downloading && (
          <div className="flex justify-end gap-2">
            <button className={`${button} hover:bg-hover`} onClick={later}>Later</button>
            <button className={`${button} bg-accent text-on-accent`} onClick={install}>
              {phase.kind === "failed" ? "Retry" : "Update & Restart"}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

// Test seam.
export function resetUpdateCheck(): void {
  checked = false;
}
