// The palette editor's rules: new ids, token labels and groups, what counts as an edit, and the
// check before a save. A new palette's id never lands on a listed one, since palette_save replaces.
import type { PaletteView } from "../api/views";
import { isColour } from "../theme/colour";
import { cleanTokens, paletteTokenNames, type TokenName } from "../theme/tokens";

export const TOKEN_GROUPS: { title: string; tokens: [TokenName, string][] }[] = [
  {
    title: "Surfaces and text",
    tokens: [
      ["base", "Window background"], ["panel", "Panels"], ["surface", "Sunken surfaces"], ["elevated", "Raised surfaces"],
      ["fg", "Text"], ["fg_muted", "Secondary text"], ["fg_subtle", "Tertiary text"], ["code", "Code canvas"],
    ],
  },
  {
    title: "Brand",
    tokens: [
      ["accent", "Accent"], ["accent_lime", "Accent — lime"], ["accent_gold", "Accent — gold"],
      ["attention", "Attention"], ["danger", "Danger"], ["on_accent", "Text on accent"],
    ],
  },
  { title: "Lines and overlays", tokens: [["border", "Borders"], ["ring", "Focus ring"], ["overlay", "Modal scrim"]] },
  {
    title: "Editor and terminal",
    tokens: [
      ["text", "Editor / terminal text"], ["text_muted", "Editor secondary text"], ["text_dim", "Editor dim text"],
      ["panel_hover", "Editor hover"],
    ],
  },
];

const LABELS = new Map<string, string>(TOKEN_GROUPS.flatMap((g) => g.tokens));

export function tokenLabel(name: string): string {
  return LABELS.get(name) ?? name.replace(/_/g, " ");
}

export type EditorTokens = Partial<Record<TokenName, string>>;

const ID_LIMIT = 64;

// The store cuts an id to 64 characters and then strips trailing "-" and "."; the slug does the
// same, so the id the page checks for collisions is the id the store will write.
function fitId(text: string): string {
  return text.slice(0, ID_LIMIT).replace(/[-.]+$/, "");
}

export function paletteSlug(name: string): string {
  const slug = fitId(
    name
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9._-]+/g, "-")
      .replace(/^-+|-+$/g, ""),
  );
  return slug || "palette";
}

export function freshPaletteId(name: string, listed: string[]): string {
  const slug = paletteSlug(name);
  const taken = new Set(listed);
  if (!taken.has(slug)) return slug;
  for (let n = 2; ; n++) {
    const suffix = `-${n}`;
    const id = fitId(slug.slice(0, ID_LIMIT - suffix.length)) + suffix;
    if (!taken.has(id)) return id;
  }
}

export function editorTokensOf(palette: PaletteView | undefined): EditorTokens {
  return palette ? (cleanTokens(palette.tokens) as EditorTokens) : {};
}

export function isEdited(saved: PaletteView, tokens: EditorTokens, name: string): boolean {
  const clean = cleanTokens(saved.tokens);
  return name.trim() !== saved.name || paletteTokenNames.some((t) => (tokens[t] ?? "") !== (clean[t] ?? ""));
}

// The first token, in vocabulary order, that is present but not a "#rrggbb" colour.
export function invalidToken(tokens: EditorTokens): TokenName | undefined {
  return paletteTokenNames.find((t) => tokens[t] !== undefined && !isColour(tokens[t]));
}

// Which palette a reload selects: the preferred id, else the current one, when listed; else the
// palette in use, else the first.
export function selectionAfterLoad(list: PaletteView[], preferred: string | undefined, current: string): string {
  for (const id of [preferred, current]) if (id && list.some((p) => p.palette_id === id)) return id;
  return (list.find((p) => p.active) ?? list[0])?.palette_id ?? "";
}
