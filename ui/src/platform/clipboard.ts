// Clipboard text: through the shell inside the desktop program, else the browser's clipboard.
import { isDesktop, writeClipboardText } from "./adapter";

export async function copyToClipboard(text: string): Promise<void> {
  if (isDesktop()) return writeClipboardText(text);
  if (typeof navigator !== "undefined" && navigator.clipboard) await navigator.clipboard.writeText(text);
}
