import { destroyWindow } from "../platform/adapter";
import { DRAG_REGION_ATTRIBUTE } from "../platform/adapter";

// A settings window's header; "Close" destroys this window (failures ignored).
export function SettingsHeader(props: { title: string; description: string; closeTooltip?: string }) {
  return (
    <header {...{ [DRAG_REGION_ATTRIBUTE]: "" }} className="flex items-start gap-4 border-b border-border bg-panel px-6 py-4">
      <div className="min-w-0 flex-1">
        <h1 className="text-[1rem] leading-normal font-semibold text-fg">{props.title}</h1>
        <p className="mt-0.5 text-fg-muted">{props.description}</p>
      </div>
      <button
        type="button"
        title={props.closeTooltip}
        className="rounded-md border border-border-strong px-3 py-1 text-fg hover:bg-hover"
        onClick={() => destroyWindow().catch(() => {})}
      >
        Close
      </button>
    </header>
  );
}

// One line under the header: the error, or else the notice.
export function StatusLine({ error, notice }: { error: string | null; notice: string | null }) {
  if (error) return <p role="alert" className="mx-6 mt-3 rounded-md border border-danger/40 bg-danger/10 px-3 py-2 text-danger select-text">{error}</p>;
  if (notice) return <p role="status" className="mx-6 mt-3 rounded-md border border-accent/40 bg-accent-soft px-3 py-2 text-fg">{notice}</p>;
  return null;
}
