// What is about to be built or installed, from where, and what it can reach; nothing happens
// until the person presses the confirm button.
import { Package } from "lucide-react";
import { consentRows, PROVENANCE_SENTENCES, summaryName, type ConsentSummary, type Stage } from "./targets";
import { buttonClass, Danger, Mono, primaryClass } from "./ui";
import { inertBidi } from "../lib/OutsideText";

type Props = {
  summary: ConsentSummary;
  stage: Stage;
  busy: boolean;
  error: string | null;
  confirm: () => void;
  cancel: () => void;
};

export function InstallConsentPanel({ summary, stage, busy, error, confirm, cancel }: Props) {
  const name = summaryName(summary);
  const rows = consentRows(summary, stage);
  const from = rows.find(([label]) => label === "From")![1];
  const building = stage === "build";
  return (
    <section aria-label="Install consent" className="flex flex-col gap-3 rounded-lg border border-accent/50 bg-panel p-4">
      <h2 className="text-[15px] font-semibold text-fg">
        {inertBidi(
          building ? `Vellumo will build ${name} from ${from} on this machine` : `Nothing is installed yet — press install to put ${name} in the tab bar`,
        )}
      </h2>
      <p className="text-fg-muted">
        Vellumo builds this repo on your machine, as you, with the tools this machine has. The build runs the repo's own build task,
        so treat the repo the way you treat any program you run: nothing is installed until you press install.
      </p>
      <dl className="grid grid-cols-[7rem_1fr] gap-x-3 gap-y-1">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-fg-muted">{label}</dt>
            <dd className="text-fg select-text">{value}</dd>
          </div>
        ))}
      </dl>
      <p className="text-fg-muted">
        {PROVENANCE_SENTENCES[summary.origin]} A surface declares nothing about what it may reach: it is code you installed, running as
        you, with no sandbox between it and your machine.
      </p>
      {summary.workbench && <Mono>workbench {summary.workbench}</Mono>}
      {error && <Danger>{error}</Danger>}
      <div className="flex gap-2">
        <button type="button" className={primaryClass} disabled={busy} onClick={confirm}>
          <Package size={14} />
          {busy ? (building ? "Building…" : "Installing…") : building ? "Build it on this machine" : "Install this build"}
        </button>
        <button type="button" className={buttonClass} disabled={busy} onClick={cancel}>
          {building ? "Do not build it" : "Do not install it"}
        </button>
      </div>
    </section>
  );
}
