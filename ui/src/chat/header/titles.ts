// Typed titles: cuts count characters (code points), never UTF-16 units, so a cut cannot
// split a surrogate pair; a rename is sent only when it says something new.

export const SETTINGS_TITLE_CHARS = 120;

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

// The title a rename should send, or null when it would change nothing (blank or the same).
export function renamedTitle(draft: string, current: string): string | null {
  const title = draft.trim();
  return title && title !== current ? title : null;
}
