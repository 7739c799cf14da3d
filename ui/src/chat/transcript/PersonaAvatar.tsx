// Lumo's small round picture beside every turn of the persona.
import "./transcript.css";

export function PersonaAvatar({ size = "sm" }: { size?: "md" | "sm" }) {
  const box = size === "md" ? "h-9 w-9" : "h-7 w-7";
  return (
    <span
      aria-hidden
      className={`lumo-avatar inline-flex shrink-0 items-center justify-center rounded-full border border-accent bg-accent-soft ${box}`}
    >
      <img src="/vellumo-logo.svg" alt="" draggable={false} className="h-[78%] w-[78%]" />
    </span>
  );
}
