// The empty conversation: Lumo's greeting, the setup card while no model is ready, a footnote.
import type { ReactNode } from "react";
import { PersonaAvatar } from "./PersonaAvatar";
import { shortcut } from "../../platform/shortcutKey";

export const GREETING_FIRST_RUN =
  "Hello, I'm Lumo — the tanuki who lives in Vellumo. I don't chat for the sake of chatting: you tell me what a screen should do, and I design it, build it, install it as a surface, then keep tuning it while you use it. I need a model to think with before we start, so pick one right here and I'll take it from there.";
export const GREETING_READY =
  "Hello again — Lumo here. The kettle's on and my paws are free. Tell me what we're building today, or what the surface you're in should do better.";
export const welcomeFootnote = () =>
  `The logo menu holds the model, the surfaces, the palette and the themes; ${shortcut("K")} holds every action. Your transcript stays on this machine.`;

export function PersonaVoice({ text }: { text: string }) {
  return (
    <div className="lumo-voice rounded-xl border border-border-strong bg-panel p-4">
      <div className="mb-2 flex items-center gap-2">
        <PersonaAvatar size="md" />
        <span className="text-[11px] font-semibold uppercase tracking-[0.14em] text-fg-subtle">
          Lumo <span className="font-normal normal-case tracking-normal text-fg-muted">tanuki in Vellumo</span>
        </span>
      </div>
      <p className="text-[13.5px] leading-relaxed">{text}</p>
    </div>
  );
}

export function WelcomePanel({ configured, setup }: { configured: boolean; setup?: ReactNode }) {
  return (
    <div data-testid="welcome" className="mx-auto flex w-full flex-col gap-4 pt-[8vh]">
      <PersonaVoice text={configured ? GREETING_READY : GREETING_FIRST_RUN} />
      {!configured && setup}
      <p className="text-center text-[11px] text-fg-muted">{welcomeFootnote()}</p>
    </div>
  );
}
