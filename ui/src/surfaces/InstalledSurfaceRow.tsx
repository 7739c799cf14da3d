// One installed surface: where it came from, and its rebuild, remove and workbench actions, the
// two destructive ones behind a confirmation.
import { useEffect, useRef, useState } from "react";
import type { SurfaceView } from "../api/views";
import { surfaceIcons } from "./surfaceIcons";
import { relativeTime } from "../chat/rail/relativeTime";
import { shortCommit } from "./targets";
import { Badge, buttonClass, Danger, Mono } from "./ui";
import { OutsideText } from "../lib/OutsideText";

type Props = {
  surface: SurfaceView;
  official: boolean;
  busy: string | null;
  rebuild: () => void;
  // Each resolves with the failure's text, or null on success.
  remove: () => Promise<string | null>;
  deleteWorkbench: (typed: string) => Promise<string | null>;
};

type Confirming = "remove" | "workbench" | null;

// What a removal leaves behind: a clone's workbench, or the folder a local surface came from.
export function removalNote(surface: SurfaceView): string {
  const { origin } = surface;
  const lead = "This removes the installed files and the registry row.";
  if (origin.kind === "git") return `${lead} The source stays: ${origin.workbench ?? "no workbench"}`;
  const folder = origin.description.charAt(0).toUpperCase() + origin.description.slice(1);
  return `${lead} ${folder} stays where it is: removing takes away only Vellumo's installed copy.`;
}

function originLine(surface: SurfaceView): string {
  const { origin } = surface;
  if (origin.kind !== "git") return origin.description;
  const dirty = origin.dirty ? " — the workbench has uncommitted changes" : "";
  return `${origin.repo ?? "an unnamed repo"} at ${shortCommit(origin.commit)}${dirty}`;
}

export function InstalledSurfaceRow({ surface, official, busy, rebuild, remove, deleteWorkbench }: Props) {
  const [confirming, setConfirming] = useState<Confirming>(null);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const confirmation = useRef<HTMLDivElement>(null);
  // A row low in the list opens its confirmation below the fold; its buttons must be seen.
  useEffect(() => {
    if (confirming) confirmation.current?.scrollIntoView?.({ block: "nearest" });
  }, [confirming]);
  const first = surface.contributes[0];
  const Icon = first ? surfaceIcons(first.icon) : undefined;
  const workbench = surface.origin.workbench;
  const disabled = busy !== null;
  const id = surface.surface_id.trim();

  const run = async (action: () => Promise<string | null>) => {
    setError(null);
    const failure = await action();
    if (failure === null) {
      setConfirming(null);
      setTyped("");
    } else setError(failure);
  };

  return (
    <article className="flex gap-3 rounded-lg border border-border bg-panel p-3">
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <p className="flex items-center gap-1.5 font-medium text-fg">
          {Icon && <Icon size={14} />}
          <OutsideText text={surface.name} />
          <span className="text-fg-muted">v{surface.version}</span>
          {official && <Badge>Official</Badge>}
        </p>
        <Mono>{surface.install_dir}</Mono>
        <p className="text-fg-muted">
          <OutsideText text={first ? `manifest asks for the “${first.title}” place (${first.slot})` : "declares no contribution"} /> · installed{" "}
          {relativeTime(surface.installed_at)}
        </p>
        <p className="text-fg-muted select-text">
          installed from <OutsideText text={originLine(surface)} />
        </p>
        <p className="text-fg-muted">
          A surface declares nothing about what it may reach: it is code you installed, running as you.{" "}
          {surface.has_backend
            ? "It ships a backend process; Vellumo starts it and speaks JSON-RPC over stdio."
            : "It ships no backend process."}
        </p>
        {confirming === "remove" && (
          <div ref={confirmation} className="flex flex-col gap-2 rounded-md border border-danger/40 p-2">
            <p className="text-fg">{removalNote(surface)}</p>
            <div className="flex gap-2">
              <button type="button" className={buttonClass} disabled={disabled} onClick={() => void run(remove)}>
                {busy === "removing" ? "Removing…" : "Remove the files"}
              </button>
              <button type="button" className={buttonClass} onClick={() => setConfirming(null)}>
                Keep
              </button>
            </div>
          </div>
        )}
        {confirming === "workbench" && (
          <div ref={confirmation} className="flex flex-col gap-2 rounded-md border border-danger/40 p-2">
            <p className="text-fg">This deletes the workbench folder Vellumo cloned, uncommitted work and all: {workbench}</p>
            <p className="text-fg-muted">Type {surface.surface_id} to confirm.</p>
            <input
              aria-label={`Type ${surface.surface_id} to delete its workbench`}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              className="rounded-md border border-border-strong bg-base px-2 py-1 font-mono text-fg"
            />
            <div className="flex gap-2">
              <button
                type="button"
                className={buttonClass}
                disabled={disabled || id === "" || typed.trim() !== id}
                onClick={() => void run(() => deleteWorkbench(typed))}
              >
                {busy === "deleting" ? "Deleting…" : "Delete the workbench"}
              </button>
              <button
                type="button"
                className={buttonClass}
                onClick={() => {
                  setConfirming(null);
                  setTyped("");
                }}
              >
                Keep it
              </button>
            </div>
          </div>
        )}
        {error && <Danger>{error}</Danger>}
      </div>
      <div className="flex shrink-0 flex-col gap-1.5">
        {surface.origin.kind === "git" && workbench && (
          <button type="button" className={buttonClass} disabled={disabled} title="Build the workbench again and install what comes out" onClick={rebuild}>
            Rebuild
          </button>
        )}
        <button
          type="button"
          className={buttonClass}
          disabled={disabled}
          title="Remove this surface — its files and its registry row; the workbench stays"
          onClick={() => setConfirming("remove")}
        >
          Remove
        </button>
        {workbench && (
          <button
            type="button"
            className={buttonClass}
            disabled={disabled}
            title="Delete the workbench folder Vellumo cloned — it needs the surface id typed"
            onClick={() => setConfirming("workbench")}
          >
            Delete the workbench
          </button>
        )}
      </div>
    </article>
  );
}
