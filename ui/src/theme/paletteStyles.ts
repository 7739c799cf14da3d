// Turns the palette in use and the resolved theme into `--color-*` variables on <html>, repaints
// on every theme change, and caches the last applied palette for the next window's first paint.
// It only paints: which palette is in use comes from api/palettes.
import { readStorage, writeStorage } from "../lib/storage";
import { ensureContrast, mix, rgba } from "./colour";
import { builtinTokens, cleanTokens, lightNeutrals, paletteTokenNames, type Tokens } from "./tokens";
import { currentTheme, onThemeChange, type Theme } from "./themePreference";

export { cleanTokens } from "./tokens";

export const PALETTE_CACHE_KEY = "vellumo.palette";
const LIGHT_BASE = "#fdf8f1";
const ALPHA = { dark: { border: 0.06, ring: 0.55, overlay: 0.45 }, light: { border: 0.12, ring: 0.55, overlay: 0.45 } };
const LIGHT_BRAND = ["accent", "accent_lime", "accent_gold", "attention", "danger", "ring"] as const;

type AppliedPalette = { palette_id: string; tokens: Tokens };
// What painting needs of a palette view.
export type PaintedPalette = { palette_id: string; tokens: unknown };
type PaletteListener = (palette: PaintedPalette) => void;

let current: AppliedPalette | undefined;
const listeners = new Set<PaletteListener>();
let painting = false;

// The light theme keeps only the palette's brand colours, each pushed to readable contrast.
export function adaptTokensForTheme(tokens: unknown, theme: Theme): Tokens {
  const clean = cleanTokens(tokens);
  if (theme === "dark") return clean;
  const adapted: Tokens = { ...lightNeutrals };
  for (const name of LIGHT_BRAND) adapted[name] = ensureContrast(clean[name] ?? builtinTokens[name], LIGHT_BASE, 4.5);
  adapted.border = ensureContrast(clean.border ?? builtinTokens.border, LIGHT_BASE);
  adapted.overlay = clean.overlay ?? builtinTokens.overlay;
  return adapted;
}

export function paletteVariables(tokens: unknown, theme: Theme): Record<string, string> {
  const t = cleanTokens(tokens);
  const alpha = ALPHA[theme];
  const base = t.base ?? builtinTokens.base;
  const accent = t.accent ?? builtinTokens.accent;
  const border = t.border ?? builtinTokens.border;
  const ring = t.ring ?? accent;
  const overlay = t.overlay ?? builtinTokens.overlay;
  const vars: Record<string, string> = {};
  for (const name of paletteTokenNames) {
    const colour = t[name];
    if (colour && name !== "border" && name !== "ring" && name !== "overlay") vars[`--color-${name.replace(/_/g, "-")}`] = colour;
  }
  vars["--color-border"] = rgba(border, alpha.border);
  vars["--color-border-strong"] = rgba(border, 2 * alpha.border);
  vars["--color-hover"] = rgba(border, 0.67 * alpha.border);
  vars["--color-active"] = rgba(border, alpha.border);
  vars["--color-overlay"] = rgba(overlay, alpha.overlay);
  vars["--color-ring"] = rgba(ring, alpha.ring);
  vars["--color-accent-soft"] = rgba(accent, 0.12);
  if (t.accent_lime) vars["--color-green"] = t.accent_lime;
  if (t.accent_gold) vars["--color-yellow"] = t.accent_gold;
  vars["--color-panel-hover"] = t.panel_hover ?? mix(t.panel ?? base, base, 0.1);
  return vars;
}

// Variables are only ever set, never removed, so one an earlier palette set stays until replaced.
function applyToDocument(palette: AppliedPalette, theme: Theme): void {
  const root = document.documentElement;
  const vars = paletteVariables(adaptTokensForTheme(palette.tokens, theme), theme);
  for (const [name, value] of Object.entries(vars)) root.style.setProperty(name, value);
  root.setAttribute("data-palette", palette.palette_id);
  root.setAttribute("data-palette-theme", theme);
}

export function reapplyPalette(theme: Theme = currentTheme()): void {
  if (current) applyToDocument(current, theme);
}

export function applyPalette<V extends PaintedPalette>(view: V): V {
  current = { palette_id: view.palette_id, tokens: cleanTokens(view.tokens) };
  applyToDocument(current, currentTheme());
  writeStorage(PALETTE_CACHE_KEY, JSON.stringify(current));
  for (const listener of [...listeners]) {
    try {
      listener(view);
    } catch {
      // a failing listener must not keep the others from the palette
    }
  }
  return view;
}

export function onPaletteApplied(listener: PaletteListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function readCachedPalette(): AppliedPalette | undefined {
  try {
    const parsed: unknown = JSON.parse(readStorage(PALETTE_CACHE_KEY) ?? "null");
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return undefined;
    const entry = parsed as { palette_id?: unknown; tokens?: unknown };
    const tokens = cleanTokens(entry.tokens);
    if (!tokens.base || !tokens.accent) return undefined;
    return { palette_id: typeof entry.palette_id === "string" ? entry.palette_id : "unknown", tokens };
  } catch {
    return undefined;
  }
}

// Paints the cached palette now and repaints on each theme change from then on.
export function startPalettePainting(): void {
  const cached = readCachedPalette();
  if (cached) {
    current = cached;
    applyToDocument(cached, currentTheme());
  }
  if (painting) return;
  painting = true;
  onThemeChange((_, theme) => reapplyPalette(theme));
}

// Test seam: forget the module's once-per-page state.
export function resetPaletteModule(): void {
  current = undefined;
  listeners.clear();
  painting = false;
}
