// Thread titles: the title a first send gives a thread and the cuts of typed titles. Both count
// characters (code points), never UTF-16 units, so a cut cannot split a surrogate pair.

export const THREAD_TITLE_CHARS = 48;
export const SETTINGS_TITLE_CHARS = 120;

export function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

// The first `limit` characters of `text`.
export function cutChars(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let out = "";
  let n = 0;
  for (const ch of text) {
    if (n++ === limit) break;
    out += ch;
  }
  return out;
}

export function threadTitleFrom(text: string): string {
  const title = text.replace(/\s+/g, " ").trim();
  return charCount(title) > THREAD_TITLE_CHARS ? `${cutChars(title, THREAD_TITLE_CHARS - 1)}…` : title;
}

// The title a rename should send, or null when it would change nothing (blank or the same).
export function renamedTitle(draft: string, current: string): string | null {
  const title = draft.trim();
  return title && title !== current ? title : null;
}
