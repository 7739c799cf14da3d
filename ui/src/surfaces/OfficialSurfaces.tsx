// The curated index's entries, where the word official comes from.
import type { RegistryView } from "../api/views";
import { doorCount, type InstallTarget, targetOfEntry } from "./targets";
import { Badge, buttonClass, Mono } from "./ui";
import { OutsideText } from "../lib/OutsideText";

const SOURCES = {
  network: "Read from the curated index just now.",
  cache: "Vellumo could not reach the index, so this is the copy cached on this machine — an entry added upstream today is not here yet.",
  missing:
    "No index is on this machine yet, so nothing is known to be official. The list below is empty, and a repo you name yourself still installs as community.",
};

type Props = { index: RegistryView | null; installedIds: string[]; busy: boolean; install: (t: InstallTarget) => void; refresh: () => void };

export function OfficialSurfaces({ index, installedIds, busy, install, refresh }: Props) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <h2 className="text-[15px] font-semibold text-fg">Official surfaces</h2>
        <button type="button" className={buttonClass} disabled={busy} onClick={refresh}>
          Read the index again
        </button>
      </div>
      {!index ? (
        <p className="text-fg-muted">Reading the curated index…</p>
      ) : (
        <>
          <p className="text-fg-muted">{SOURCES[index.source]}</p>
          {index.fetch_error && index.source !== "network" && <Mono>{index.fetch_error}</Mono>}
          {!index.surfaces.length ? (
            <p className="text-fg-muted">
              The curated index on this machine names no surface. You can still install one by naming its GitHub repo yourself, which
              Vellumo treats as community.
            </p>
          ) : (
            index.surfaces.map((entry) => {
              const installed = installedIds.includes(entry.id);
              return (
                <article key={entry.id} className="flex items-start gap-3 rounded-lg border border-border bg-panel p-3">
                  <div className="min-w-0 flex-1">
                    <p className="flex items-center gap-1.5 font-medium text-fg">
                      <OutsideText text={entry.name} />
                      <Badge>Official</Badge>
                      {installed && <Badge>installed</Badge>}
                    </p>
                    <p className="text-fg-muted">
                      <OutsideText text={entry.description || "It describes itself no further."} />
                    </p>
                    <p className="text-[12px] text-fg-muted">
                      <OutsideText text={[entry.repo, ...(entry.ref_name ? [`ref ${entry.ref_name}`] : []), doorCount(entry.doors.length)].join(" · ")} />
                    </p>
                  </div>
                  <button type="button" className={buttonClass} disabled={busy} onClick={() => install(targetOfEntry(entry))}>
                    {installed ? "Install it again" : "Install…"}
                  </button>
                </article>
              );
            })
          )}
        </>
      )}
    </section>
  );
}
