import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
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

// The entry's status after the frame loads: a 503 is the surfaces folder held by another
// program, told in the scheme's own words; any other refusal blames the page.
test("a refused entry fails the frame, with the scheme's own text only for a held folder", async () => {
  const heldText = "an install or removal in another program has held the surfaces folder for over 300 ms";
  const blamesThePage = "a missing entry file, or a script";
  const cases = [
    { status: 503, body: heldText, shows: heldText, hides: blamesThePage },
    { status: 503, body: "", shows: blamesThePage, hides: heldText },
    { status: 404, body: "'index.html' is not in surface 'echo'", shows: blamesThePage, hides: "is not in surface" },
  ];
  for (const c of cases) {
    vi.stubGlobal("fetch", async () => new Response(c.body, { status: c.status }));
    const { container, unmount } = render(<SurfaceFrame surface={surfaceView("echo", { name: "Echo" })} />);
    fireEvent.load(container.querySelector("iframe")!);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent, `${c.status} "${c.body}"`).toContain(c.shows);
    expect(alert.textContent, `${c.status} "${c.body}"`).not.toContain(c.hides);
    expect(within(alert).getByRole("button").textContent).toBe("Try again");
    unmount();
  }
});

test("trying again after a held folder forgets its text", async () => {
  const statuses = [503, 404];
  vi.stubGlobal("fetch", async () => new Response("held elsewhere", { status: statuses.shift() }));
  const { container } = render(<SurfaceFrame surface={surfaceView("echo", { name: "Echo" })} />);
  fireEvent.load(container.querySelector("iframe")!);
  const held = await screen.findByRole("alert");
  expect(held.textContent).toContain("held elsewhere");
  fireEvent.click(within(held).getByRole("button", { name: "Try again" }));
  expect(state(container)).toBe("loading");
  fireEvent.load(container.querySelector("iframe")!);
  expect((await screen.findByRole("alert")).textContent).not.toContain("held elsewhere");
  expect(state(container)).toBe("failed");
});
