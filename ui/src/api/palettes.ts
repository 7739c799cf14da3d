// The sync that keeps this window on the palette in use: loaded at start and again on every
// palette-changed event, then painted by the theme.
import { applyPalette, startPalettePainting } from "../theme/paletteStyles";
import { commandClient } from "./commandClient";
import { commandAdapter } from "./wire";

let syncStarted = false;

// A failed load leaves the window on the cached palette, or the stylesheet's defaults.
async function loadActivePalette(): Promise<void> {
  const active = await commandClient.palette_active();
  if (active.ok) applyPalette(active.value);
}

export function startPaletteSync(): void {
  startPalettePainting();
  if (syncStarted) return;
  syncStarted = true;
  commandAdapter().listen("vellumo://palette-changed", () => void loadActivePalette()).catch(() => {});
  void loadActivePalette();
}

// Test seam: forget the once-per-page guard.
export function resetPaletteSync(): void {
  syncStarted = false;
}
