// A live reply with no words yet: Lumo thinking, or in the workshop once a tool has run.
import type { ToolActivity } from "../controller/types";
import { PersonaAvatar } from "./PersonaAvatar";
import { inertBidi } from "../../lib/OutsideText";

export function ThinkingIndicator({ activities }: { activities: ToolActivity[] }) {
  const last = activities.at(-1);
  return (
    <div role="status" aria-live="polite" aria-label="Lumo is thinking" className="lumo-thinking flex items-start gap-2.5">
      <PersonaAvatar size="md" />
      <div className="min-w-0">
        <div className="text-[12px]">
          <span className="text-[11px] font-semibold uppercase tracking-[0.12em]">Lumo</span>{" "}
          <span className="text-fg-muted">{activities.length ? "is in the workshop" : "is thinking"}</span>
        </div>
        <div className="mt-1 flex items-center gap-1" aria-hidden>
          <span className="lumo-dot" />
          <span className="lumo-dot" />
          <span className="lumo-dot" />
        </div>
        <div className="mt-1 truncate text-[11.5px] text-fg-muted">{inertBidi(last ? `${last.tool} — ${last.summary}` : "reading what you asked for")}</div>
      </div>
    </div>
  );
}
