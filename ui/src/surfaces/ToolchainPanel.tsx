// Whether this machine can build surfaces, and the install command of each missing tool.
import { Check } from "lucide-react";
import { useState } from "react";
import type { InstallRunView, ToolchainView, ToolView } from "../api/views";
import { copyToClipboard } from "../platform/clipboard";
import { toolchainSummary, toolRunSentence } from "./toolchainTexts";
import { buttonClass, Danger } from "./ui";

type Props = {
  view: ToolchainView;
  running: string | null;
  run: InstallRunView | null;
  error: string | null;
  install: (tool: string, allowElevation: boolean) => void;
  checkAgain: () => void;
};

export function ToolchainPanel({ view, running, run, error, install, checkAgain }: Props) {
  const summary = toolchainSummary(view);
  const waiting = view.tools.filter((t) => !t.ready);
  if (!waiting.length) return <p className="rounded-lg border border-border-strong bg-panel px-4 py-3 text-fg-muted">{summary}</p>;
  return (
    <section aria-label="Toolchain" className="flex flex-col gap-3 rounded-lg border border-attention/50 bg-panel p-4">
      <h2 className="text-[15px] font-semibold text-fg">This machine is missing a tool a build needs</h2>
      <p className="text-fg-muted">{summary}</p>
      {waiting.map((tool) => (
        <ToolCard key={tool.tool} tool={tool} running={running} install={install} />
      ))}
      <button type="button" className={`${buttonClass} self-start`} disabled={running !== null} onClick={checkAgain}>
        I installed it myself — check again
      </button>
      {error && <Danger>{error}</Danger>}
      {run && <p className={run.ok ? "text-accent-lime select-text" : "text-danger select-text"}>{toolRunSentence(run)}</p>}
    </section>
  );
}

function ToolCard({ tool, running, install }: { tool: ToolView; running: string | null; install: Props["install"] }) {
  const [copied, setCopied] = useState(false);
  const label = tool.needs_elevation ? "Run that command, with my password" : "Let Vellumo run that command";
  return (
    <div className="flex flex-col gap-1.5 rounded-md border border-border bg-base p-3">
      <p className="font-medium text-fg">{tool.tool}</p>
      <p className="text-fg-muted">{tool.purpose}</p>
      <code className="rounded bg-code px-2 py-1 font-mono text-[12px] text-fg break-all select-text">{tool.install_command}</code>
      <p className="text-fg-muted">{tool.note}</p>
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          className={buttonClass}
          onClick={() => copyToClipboard(tool.install_command).then(() => setCopied(true), () => {})}
        >
          {copied ? (
            <>
              <Check size={14} />
              Copied
            </>
          ) : (
            "Copy the command"
          )}
        </button>
        <button type="button" className={buttonClass} disabled={running !== null} onClick={() => install(tool.tool, tool.needs_elevation)}>
          {running === tool.tool ? "Running…" : label}
        </button>
        {tool.needs_elevation && (
          <span className="text-[12px] text-fg-muted">
            it asks for your administrator password, so Vellumo runs it only when you say so
          </span>
        )}
      </div>
    </div>
  );
}
