// One installed surface in its sandboxed frame, with the host side of the message bridge.
//
//   loading ──20 s──▶ failed        loading ──4 s after load──▶ stale
//   any ──ready from this frame──▶ ready        any ──other channel/control──▶ stale
//   any ──entry answers other than 200──▶ failed        "Try again" ──▶ loading (new element)
//
// Stale has two causes with two cards: a page that spoke another channel or control is an old
// bundle, and reinstalling brings a current one; a page that stayed silent (or said ready for a
// view it made up) is missing its ready message, which no reinstall of the same files adds.
//
// A message counts only when it comes from this frame's window and from the frame address's
// origin; the host posts to that origin only, so a frame that navigated away hears nothing.
import { RotateCw } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { commandClient } from "../api/commandClient";
import type { SurfaceView } from "../api/views";
import { adaptTokensForTheme, onPaletteApplied } from "../theme/paletteStyles";
import { currentTheme, onThemeChange, type Theme } from "../theme/themePreference";
import { createSurfaceBridge, isStaleSurfaceMessage, newViewId, readyForAnotherView, SURFACE_CHANNEL, SURFACE_READY } from "./bridge";
import { createFilePicker } from "./filePicker";
import { addressOrigin, surfaceUrl } from "./surfaceUrl";
import { OutsideText } from "../lib/OutsideText";

export const LOAD_LIMIT_MS = 20_000;
export const READY_AFTER_LOAD_MS = 4_000;

type FrameState = "loading" | "ready" | "failed" | "stale";
// Why a frame is stale: it spoke an older channel, or it never said ready for its own view.
type StaleCause = { kind: "older" } | { kind: "silent"; claimed?: string };
type Palette = { palette_id: string; tokens: unknown };

// What the entry's own status tells: the scheme answers a missing file with 404, yet the frame
// still loads. `held`: a 503's own text, the surfaces folder held by another program, which is
// no fault of the page and gets its own words rather than the card that blames the bundle.
type EntryAnswer = { ok: true } | { ok: false; held?: string };

async function entryAnswers(address: string): Promise<EntryAnswer> {
  try {
    const response = await fetch(address, { cache: "no-store" });
    if (response.status === 200) return { ok: true };
    if (response.status !== 503) return { ok: false };
    const text = await response.text();
    return text.trim() === "" ? { ok: false } : { ok: false, held: text };
  } catch {
    return { ok: false };
  }
}

export function SurfaceFrame({ surface }: { surface: SurfaceView }) {
  const [view] = useState(newViewId);
  const [state, setState] = useState<FrameState>("loading");
  const [cause, setCause] = useState<StaleCause>({ kind: "silent" });
  const [held, setHeld] = useState<string>();
  const [loaded, setLoaded] = useState(false);
  const [reload, setReload] = useState(0);
  const [palette, setPalette] = useState<Palette | null>(null);
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const frame = useRef<HTMLIFrameElement>(null);
  const latest = useRef(surface);
  latest.current = surface;
  const reloadRef = useRef(reload);
  reloadRef.current = reload;

  const address = surfaceUrl(surface.surface_id, surface.entry, view);
  const origin = addressOrigin(address);
  const bridge = useMemo(
    () =>
      createSurfaceBridge({
        view,
        handlers: {
          pickFile: createFilePicker(() => latest.current.name),
          callBackend: (call) => commandClient.surface_backend_call(latest.current.surface_id, call),
        },
      }),
    [view],
  );
  const post = (message: unknown) => {
    try {
      frame.current?.contentWindow?.postMessage(message, origin);
    } catch {
      // a frame gone mid-post has nobody to tell
    }
  };
  const postRef = useRef(post);
  postRef.current = post;

  useEffect(() => {
    let alive = true;
    // Without the active palette the surface waits for the next one applied.
    void commandClient.palette_active().then((active) => {
      if (alive && active.ok) setPalette(active.value);
    });
    const stop = onPaletteApplied((p) => setPalette(p));
    // A theme switch re-derives the window's colours without applying a palette; the surface
    // follows it too, or it would keep the other theme's colours.
    const stopTheme = onThemeChange((_, next) => setTheme(next));
    return () => {
      alive = false;
      stop();
      stopTheme();
    };
  }, []);

  useEffect(() => {
    if (palette) postRef.current(bridge.palette({ palette_id: palette.palette_id, tokens: adaptTokensForTheme(palette.tokens, currentTheme()) }));
  }, [palette, state, theme, bridge]);

  // Listening from the commit that adds the frame: on a loaded machine the frame can load and
  // say ready before passive effects run, and a ready heard by nobody is never said again.
  useLayoutEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (!frame.current || event.source !== frame.current.contentWindow || event.origin !== origin) return;
      const data: unknown = event.data;
      if (bridge.readyControl(data)) {
        postRef.current(bridge.hello());
        setState("ready");
      } else if (isStaleSurfaceMessage(data)) {
        setCause({ kind: "older" });
        setState("stale");
      } else {
        const claimed = readyForAnotherView(data, view);
        if (claimed !== undefined) setCause((c) => (c.kind === "older" ? c : { kind: "silent", claimed }));
        void bridge.handleRequest(data).then((reply) => reply && postRef.current(reply));
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [bridge, origin, view]);

  useEffect(() => {
    const timer = setTimeout(() => setState((s) => (s === "loading" ? "failed" : s)), LOAD_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [reload]);

  // A new frame element starts over; resetting here, not in an effect, keeps a load that came
  // before the effects ran.
  const retry = () => {
    setState("loading");
    setCause({ kind: "silent" });
    setHeld(undefined);
    setLoaded(false);
    setReload((n) => n + 1);
  };

  useEffect(() => {
    if (!loaded) return;
    const timer = setTimeout(() => setState((s) => (s === "loading" ? "stale" : s)), READY_AFTER_LOAD_MS);
    return () => clearTimeout(timer);
  }, [loaded]);

  const onLoad = () => {
    post(bridge.hello());
    setLoaded(true);
    const counter = reload;
    void entryAnswers(address).then((answer) => {
      if (answer.ok || counter !== reloadRef.current) return;
      setHeld(answer.held);
      setState((s) => (s === "ready" ? s : "failed"));
    });
  };
  const { name, version } = surface;
  return (
    <div className="relative h-full w-full bg-base">
      <iframe
        key={reload}
        ref={frame}
        src={address}
        title={`${name} — a surface you installed`}
        sandbox="allow-scripts allow-same-origin allow-forms"
        referrerPolicy="no-referrer"
        onLoad={onLoad}
        data-state={state}
        className={`absolute inset-0 h-full w-full border-0 ${state === "ready" ? "" : "invisible"}`}
      />
      {state === "loading" && (
        <p role="status" className="absolute inset-0 flex items-center justify-center text-fg-muted">
          Starting <OutsideText text={name} /> v<OutsideText text={version} />…
        </p>
      )}
      {state === "failed" && (
        <FrameAlert onRetry={retry}>
          <p className="font-medium text-fg">
            <OutsideText text={name} /> did not load. Its page is served from{" "}
            <span className="font-mono">
              {surface.surface_id}/<OutsideText text={surface.entry} />
            </span>
          </p>
          <p className="text-fg-muted">
            {held !== undefined ? (
              <OutsideText text={held} />
            ) : (
              "The bundle is installed on this machine, so this is the page itself: a missing entry file, or a script the surface's own code did not finish starting. Reinstalling it from the Surfaces window is the way to put a fresh copy of the files back."
            )}
          </p>
        </FrameAlert>
      )}
      {state === "stale" && cause.kind === "older" && (
        <FrameAlert onRetry={retry}>
          <p className="font-medium text-fg">
            <OutsideText text={name} /> did not answer on the bridge.
          </p>
          <p className="text-fg-muted">
            This bundle was built for an older Vellumo and does not speak the channel this window talks on, so nothing in it could
            reach the app. It is kept closed rather than shown with dead buttons. Reinstalling it from the Surfaces window installs a
            current copy.
          </p>
        </FrameAlert>
      )}
      {state === "stale" && cause.kind === "silent" && (
        <FrameAlert onRetry={retry}>
          <p className="font-medium text-fg">
            <OutsideText text={name} /> loaded but never said it was ready.
          </p>
          <p className="text-fg-muted">
            {cause.claimed === undefined
              ? "Its page posted no ready message, so the window keeps it hidden rather than show a page it cannot talk to."
              : `Its page said ready for the view ${cause.claimed}, which is not this frame's: the view is the one in the page's own address, not one the page makes up.`}{" "}
            When it loads, the page must post this to its parent window:
          </p>
          <code className="block font-mono text-xs whitespace-pre-wrap text-fg">
            {`parent.postMessage({ channel: "${SURFACE_CHANNEL}", view: new URLSearchParams(location.search).get("view"), control: "${SURFACE_READY}" }, "*")`}
          </code>
          <p className="text-fg-muted">
            A page Vellumo scaffolds has these lines in its script. Add them to {surface.entry}, then install the bundle again.
          </p>
        </FrameAlert>
      )}
    </div>
  );
}

function FrameAlert({ children, onRetry }: { children: ReactNode; onRetry: () => void }) {
  return (
    <div className="absolute inset-0 flex items-center justify-center p-8">
      <div role="alert" className="flex max-w-lg flex-col gap-3 rounded-lg border border-border-strong bg-panel p-5 select-text">
        {children}
        <button
          type="button"
          onClick={onRetry}
          className="flex items-center gap-1.5 self-start rounded-md border border-border-strong px-3 py-1 text-fg hover:bg-hover"
        >
          <RotateCw size={14} />
          Try again
        </button>
      </div>
    </div>
  );
}
