// The main window's surface tabs. Each surface's component is cached by the surface's identity,
// so a list refresh keeps a running frame (its page, state and view id), and a reinstall, which
// always changes `installed_at`, gets a new frame with a fresh view id. The frame's code arrives
// when the first surface tab is opened.
import { Blocks, type LucideIcon } from "lucide-react";
import type { ComponentType } from "react";
import type { SurfaceView } from "../api/views";
import { lazyComponent } from "../lib/lazyModule";
import { surfaceIcons } from "./surfaceIcons";

const SurfaceFrame = lazyComponent(() => import("./SurfaceFrame").then((m) => m.SurfaceFrame));

// One tab of the main window's strip; the main window adds its Chat tab of the same shape.
export type SurfaceTab = {
  id: string;
  label: string;
  icon: LucideIcon;
  hint: string;
  component: ComponentType<{ surface?: SurfaceView }>;
  surface?: SurfaceView;
};

type Cached = { identity: string; view: SurfaceView; component: ComponentType<{ surface?: SurfaceView }> };

// One per page instance: each window has its own page.
const cache = new Map<string, Cached>();

export function surfaceIdentity(view: SurfaceView): string {
  const { origin } = view;
  return [
    view.surface_id,
    view.version,
    view.entry,
    view.install_dir,
    String(view.installed_at),
    origin.kind,
    origin.repo ?? "",
    origin.commit ?? "",
    origin.dirty ? "true" : "false",
  ].join("\0");
}

function cachedComponent(view: SurfaceView): Cached["component"] {
  const identity = surfaceIdentity(view);
  const held = cache.get(view.surface_id);
  if (held && held.identity === identity) {
    held.view = view;
    return held.component;
  }
  const entry: Cached = { identity, view, component: () => <SurfaceFrame surface={entry.view} /> };
  cache.set(view.surface_id, entry);
  return entry.component;
}

export function surfaceTabs(surfaces: SurfaceView[]): SurfaceTab[] {
  const ids = new Set(surfaces.map((s) => s.surface_id));
  for (const id of [...cache.keys()]) if (!ids.has(id)) cache.delete(id);
  return surfaces.map((surface) => {
    const first = surface.contributes[0];
    return {
      id: surface.surface_id,
      label: first ? first.title : surface.name,
      icon: (first && surfaceIcons(first.icon)) || Blocks,
      hint: `${surface.name} v${surface.version} — a surface you installed. It runs as you, with your rights`,
      component: cachedComponent(surface),
      surface,
    };
  });
}

function sameTexts(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((text, i) => text === b[i]);
}

// Equal lists keep the main window's state untouched.
export function sameSurfaceViews(a: SurfaceView[], b: SurfaceView[]): boolean {
  return (
    a.length === b.length &&
    a.every((s, i) => {
      const o = b[i]!;
      const so = s.origin;
      const oo = o.origin;
      return (
        s.surface_id === o.surface_id &&
        s.name === o.name &&
        s.version === o.version &&
        s.install_dir === o.install_dir &&
        s.entry === o.entry &&
        s.has_backend === o.has_backend &&
        s.installed_at === o.installed_at &&
        so.kind === oo.kind &&
        so.repo === oo.repo &&
        so.commit === oo.commit &&
        so.workbench === oo.workbench &&
        so.dirty === oo.dirty &&
        sameTexts(s.methods, o.methods) &&
        s.contributes.length === o.contributes.length &&
        s.contributes.every((c, j) => {
          const d = o.contributes[j]!;
          return c.slot === d.slot && c.title === d.title && c.icon === d.icon;
        })
      );
    })
  );
}

// Test seam: a fresh page's empty cache.
export function resetSurfaceTabs(): void {
  cache.clear();
}
