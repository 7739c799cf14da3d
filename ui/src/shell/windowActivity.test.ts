// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { IDLE_ATTRIBUTE, followWindowActivity } from "./windowActivity";

describe("window activity", () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    vi.restoreAllMocks();
  });
  const idle = () => document.documentElement.hasAttribute(IDLE_ATTRIBUTE);
  const hidden = (value: boolean) => {
    vi.spyOn(document, "hidden", "get").mockReturnValue(value);
    document.dispatchEvent(new Event("visibilitychange"));
  };

  it("marks the window idle while it lacks the focus or is hidden, and active once seen and focused", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    stop = followWindowActivity();
    expect(idle()).toBe(false);
    window.dispatchEvent(new Event("blur"));
    expect(idle()).toBe(true);
    window.dispatchEvent(new Event("focus"));
    expect(idle()).toBe(false);
    hidden(true);
    expect(idle()).toBe(true);
    hidden(false);
    expect(idle()).toBe(false);
  });

  it("starts idle in a window opened without the focus, and leaves no mark once stopped", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    stop = followWindowActivity();
    expect(idle()).toBe(true);
    stop();
    expect(idle()).toBe(false);
  });
});
