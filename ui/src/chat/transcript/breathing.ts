// Lumo's breath (scale 1 to 1.06 and back over 4.5 s), taken by a timer in six steps a cycle
// rather than by a CSS animation: the engine draws every frame of a running animation, sixty a
// second, but a stepped breath only when a step is taken. At the avatar's size a step is about
// a pixel, so finer steps would cost repaints nobody sees. It stops while the window is idle and
// leaves out avatars in blocks of rows that are off screen.

const CYCLE_MS = 4500;
const STEPS = 6;
const SHOWN = ".lumo-avatar:not(.lumo-block[data-offscreen] .lumo-avatar)";

export const breathScale = (step: number) => 1 + 0.03 * (1 - Math.cos((2 * Math.PI * (step % STEPS)) / STEPS));

export function startBreathing(): { setIdle: (idle: boolean) => void; stop: () => void } {
  const still = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  let step = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  const breathe = () => {
    step = (step + 1) % STEPS;
    const transform = `scale(${breathScale(step).toFixed(4)})`;
    for (const el of document.querySelectorAll<HTMLElement>(SHOWN)) el.style.transform = transform;
  };
  const setIdle = (idle: boolean) => {
    if (idle || still) {
      if (timer !== null) clearInterval(timer);
      timer = null;
    } else if (timer === null) {
      timer = setInterval(breathe, CYCLE_MS / STEPS);
    }
  };
  return { setIdle, stop: () => setIdle(true) };
}
