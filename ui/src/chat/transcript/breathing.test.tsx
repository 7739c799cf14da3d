import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startBreathing } from "./breathing";

describe("Lumo's breath", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = `
      <span class="lumo-avatar" id="welcome"></span>
      <div class="lumo-block"><span class="lumo-avatar" id="shown"></span></div>
      <div class="lumo-block" data-offscreen><span class="lumo-avatar" id="offscreen"></span></div>`;
  });
  afterEach(() => vi.useRealTimers());
  const scale = (id: string) => document.getElementById(id)!.style.transform;

  it("steps between 1 and 1.06 over 4.5 s on the avatars in view, and stands still while idle", () => {
    const breath = startBreathing();
    breath.setIdle(false);
    vi.advanceTimersByTime(2250);
    expect(scale("welcome")).toBe("scale(1.0600)");
    expect(scale("shown")).toBe("scale(1.0600)");
    expect(scale("offscreen")).toBe("");
    vi.advanceTimersByTime(2250);
    expect(scale("welcome")).toBe("scale(1.0000)");
    breath.setIdle(true);
    vi.advanceTimersByTime(1000);
    expect(scale("welcome")).toBe("scale(1.0000)");
    breath.stop();
  });

  it("repaints the avatar once every 750 ms, six times a breath", () => {
    const breath = startBreathing();
    breath.setIdle(false);
    const seen: string[] = [];
    for (let at = 0; at < 4500; at += 125) {
      vi.advanceTimersByTime(125);
      if (scale("welcome") !== (seen.at(-1) ?? "")) seen.push(scale("welcome"));
    }
    expect(seen).toEqual(["scale(1.0150)", "scale(1.0450)", "scale(1.0600)", "scale(1.0450)", "scale(1.0150)", "scale(1.0000)"]);
    breath.stop();
  });
});
