import { waitFor } from "@testing-library/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, test, vi } from "vitest";
import { SURFACE_CHANNEL, SURFACE_READY } from "./bridge";
import { surfaceView } from "./fixtures";
import { READY_AFTER_LOAD_MS, SurfaceFrame } from "./SurfaceFrame";

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// React schedules its work as macrotasks; a few turns let it render and run its effects.
async function turns(count = 5) {
  for (let i = 0; i < count; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

// Renders the frame outside act, as a window does: the frame's load (and its page's ready
// message, when `says` holds) arrive in the very task that commits the iframe, before React
// has run the effects it scheduled. A loaded machine orders them so.
function renderWithAnEarlyLoad(says: "ready" | "nothing"): HTMLElement {
  // The entry answers 200: the page is there.
  vi.stubGlobal("fetch", async () => new Response("", { status: 200 }));
  const host = document.body.appendChild(document.createElement("div"));
  const arrived = new MutationObserver(() => {
    const frame = host.querySelector("iframe");
    if (!frame) return;
    arrived.disconnect();
    frame.dispatchEvent(new Event("load"));
    if (says === "ready") {
      const view = new URL(frame.src).searchParams.get("view");
      const data = { channel: SURFACE_CHANNEL, view, control: SURFACE_READY };
      window.dispatchEvent(new MessageEvent("message", { data, origin: "vellumo-surface://echo", source: frame.contentWindow }));
    }
  });
  arrived.observe(host, { childList: true, subtree: true });
  const acting = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  const wasActing = acting.IS_REACT_ACT_ENVIRONMENT;
  acting.IS_REACT_ACT_ENVIRONMENT = false;
  root = createRoot(host);
  root.render(<SurfaceFrame surface={surfaceView("echo", { name: "Echo" })} />);
  acting.IS_REACT_ACT_ENVIRONMENT = wasActing;
  return host;
}

const state = (host: Element) => host.querySelector("iframe")?.dataset.state;

test("a frame that loads and says ready before the window's effects run is shown ready", async () => {
  const host = renderWithAnEarlyLoad("ready");
  await waitFor(() => expect(state(host)).toBe("ready"));
});

test("a frame that loads before the window's effects run and stays silent turns stale, not failed", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const host = renderWithAnEarlyLoad("nothing");
  await turns();
  expect(state(host)).toBe("loading");
  vi.advanceTimersByTime(READY_AFTER_LOAD_MS + 10);
  await turns();
  expect(state(host)).toBe("stale");
});
