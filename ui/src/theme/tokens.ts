// The page's own copy of the palette vocabulary and the built-in colours, so it never has to ask
// the desktop program for them.
import { isColour } from "./colour";

export const paletteTokenNames = [
  "base", "panel", "surface", "elevated", "fg", "fg_muted", "fg_subtle", "code",
  "accent", "accent_lime", "accent_gold", "attention", "danger", "on_accent",
  "border", "ring", "overlay", "text", "text_muted", "text_dim", "panel_hover",
] as const;

export type TokenName = (typeof paletteTokenNames)[number];
export type Tokens = Partial<Record<TokenName, string>>;

export const builtinTokens: Record<TokenName, string> = {
  base: "#1b1511", panel: "#241d17", surface: "#1f1814", elevated: "#2e2520",
  fg: "#f7ecdf", fg_muted: "#bda78f", fg_subtle: "#d8c3ab", code: "#16110d",
  accent: "#c77d4c", accent_lime: "#acda52", accent_gold: "#edef71", attention: "#eaee5c",
  danger: "#f2765f", on_accent: "#1a1208", border: "#fceacf", ring: "#c77d4c",
  overlay: "#000000", text: "#f7ecdf", text_muted: "#bda78f", text_dim: "#a08a74",
  panel_hover: "#382c23",
};

export const lightNeutrals: Tokens = {
  base: "#fdf8f1", panel: "#fffdfa", surface: "#fbf4ea", elevated: "#ffffff",
  fg: "#2b211a", fg_muted: "#6d5947", fg_subtle: "#4d3d31", code: "#f6efe4",
  on_accent: "#fffdfa", text: "#2b211a", text_muted: "#6d5947", text_dim: "#4d3d31",
  panel_hover: "#f3e9dc",
};

// Only the known names with valid colours survive, lower-cased.
export function cleanTokens(value: unknown): Tokens {
  const clean: Tokens = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return clean;
  const source = value as Partial<Record<string, unknown>>;
  for (const name of paletteTokenNames) {
    const colour = source[name];
    if (isColour(colour)) clean[name] = colour.toLowerCase();
  }
  return clean;
}
