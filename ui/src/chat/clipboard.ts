// Clipboard text for the copy buttons. Answers whether it worked; a failed
// copy shows nothing, so callers only need the answer.

export async function copyText(text: string): Promise<boolean> {
  try {
    if (typeof navigator === "undefined" || !navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
