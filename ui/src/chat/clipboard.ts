// Clipboard text for the copy buttons. Answers whether it worked; a failed
// copy shows nothing, so callers only need the answer.

import { copyToClipboard } from "../platform/clipboard";

export async function copyText(text: string): Promise<boolean> {
  try {
    await copyToClipboard(text);
    return true;
  } catch {
    return false;
  }
}
