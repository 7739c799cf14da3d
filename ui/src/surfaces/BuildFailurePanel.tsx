// A build that ran and failed: its steps and log, to retry or stop.
import { useState } from "react";
import { copyToClipboard } from "../platform/clipboard";
import { buttonClass, Mono } from "./ui";

type Step = { step?: unknown; ok?: unknown; detail?: unknown };

type Props = { failedStep: string | null; steps: unknown[]; logPath: string; busy: boolean; retry: () => void; stop: () => void };

export function BuildFailurePanel({ failedStep, steps, logPath, busy, retry, stop }: Props) {
  const [copied, setCopied] = useState(false);
  return (
    <section role="alert" className="flex flex-col gap-2 rounded-lg border border-danger/50 bg-panel p-4">
      <h2 className="text-[15px] font-semibold text-fg">The build stopped at {failedStep || "an unnamed step"}</h2>
      <ol className="flex flex-col gap-0.5">
        {(steps as Step[]).map((s, i) => (
          <li key={i} className={s.ok === false ? "text-danger" : "text-fg-muted"}>
            {String(s.step ?? "")}: {String(s.detail ?? "")}
          </li>
        ))}
      </ol>
      <Mono>{logPath}</Mono>
      <div className="flex gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={retry}>
          Try the build again
        </button>
        <button
          type="button"
          className={buttonClass}
          onClick={() => copyToClipboard(logPath).then(() => setCopied(true), () => {})}
        >
          {copied ? "Copied the log path" : "Copy the log path"}
        </button>
        <button type="button" className={buttonClass} disabled={busy} onClick={stop}>
          Stop here
        </button>
      </div>
    </section>
  );
}
