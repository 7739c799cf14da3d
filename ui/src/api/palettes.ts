// The six palette commands, and the sync that keeps this window on the palette in use: loaded at
// start and again on every palette-changed event. In browser preview they answer with the
// built-in palette, the page's own copy of the one the desktop program ships.
import type { PaletteTokens, PaletteView } from "./views";
import { expectBool, expectList, expectRecord } from "./answers";
import { invoke, isDesktop, listen } from "../platform/adapter";
import { applyPalette, startPalettePainting } from "../theme/paletteStyles";
import { builtinTokens } from "../theme/tokens";

export const builtinPalette: PaletteView = {
  palette_id: "vellumo",
  name: "Vellumo",
  tokens: builtinTokens,
  builtin: true,
  active: true,
  created_at: 0,
  updated_at: 0,
};

let syncStarted = false;

export async function paletteList(): Promise<PaletteView[]> {
  if (!isDesktop()) return [{ ...builtinPalette }];
  return expectList("palette_list", await invoke("palette_list", {}), "palette_id");
}

export async function paletteActive(): Promise<PaletteView> {
  if (!isDesktop()) return { ...builtinPalette };
  return expectRecord("palette_active", await invoke("palette_active", {}), "palette_id", "string");
}

export async function paletteSave(paletteId: string, name: string, tokens: PaletteTokens): Promise<PaletteView> {
  if (!isDesktop()) {
    const view: PaletteView = {
      palette_id: paletteId || "vellumo",
      name: name || paletteId || "Vellumo",
      tokens: { ...builtinTokens, ...tokens },
      builtin: false,
      active: true,
      created_at: 0,
      updated_at: 0,
    };
    return applyPalette(view);
  }
  return expectRecord("palette_save", await invoke("palette_save", { paletteId, name, tokens }), "palette_id", "string");
}

export async function paletteSetActive(paletteId: string): Promise<PaletteView> {
  if (!isDesktop()) return applyPalette({ ...builtinPalette });
  return expectRecord("palette_set_active", await invoke("palette_set_active", { paletteId }), "palette_id", "string");
}

export async function paletteDelete(paletteId: string): Promise<boolean> {
  if (!isDesktop()) return false;
  return expectBool("palette_delete", await invoke("palette_delete", { paletteId }));
}

export async function paletteResetBuiltin(): Promise<PaletteView> {
  if (!isDesktop()) return applyPalette({ ...builtinPalette });
  return expectRecord("palette_reset_builtin", await invoke("palette_reset_builtin", {}), "palette_id", "string");
}

async function loadActivePalette(): Promise<void> {
  try {
    applyPalette(await paletteActive());
  } catch {
    // the window stays on the cached palette, or the stylesheet's defaults
  }
}

export function startPaletteSync(): void {
  startPalettePainting();
  if (syncStarted) return;
  syncStarted = true;
  if (isDesktop()) listen("vellumo://palette-changed", () => void loadActivePalette()).catch(() => {});
  void loadActivePalette();
}

// Test seam: forget the once-per-page guard.
export function resetPaletteSync(): void {
  syncStarted = false;
}
