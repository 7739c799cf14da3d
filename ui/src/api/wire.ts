// The one road commands and events travel: the desktop program's bridge inside the desktop
// program, the preview's stand-in in a browser. Chosen once, at the first command or
// subscription, since the bridge is there from the page's start or never.
import { desktopAdapter, isDesktop, type CommandAdapter } from "../platform/adapter";
import { previewAdapter } from "./previewAdapter";

let chosen: CommandAdapter | undefined;

export function commandAdapter(): CommandAdapter {
  return (chosen ??= isDesktop() ? desktopAdapter : previewAdapter);
}

// Test seam: a fresh page chooses again.
export function resetCommandAdapter(): void {
  chosen = undefined;
}
