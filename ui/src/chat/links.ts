// The one test of a link the page may offer for opening. It is the desktop
// opener's own rule, so a link the page draws never gets refused when
// clicked; anything else is drawn as plain text.

// White_Space as the opener counts it (JavaScript's \s lacks U+0085), the C0
// and C1 control ranges, and the bidi controls and marks, which make a link
// read as another address than the one that opens.
const FORBIDDEN = /[\s\u0085\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
const encoder = new TextEncoder();

export function isSafeOpenUrl(text: string): boolean {
  const url = text.trim();
  if (url.length < 1 || url.length > 4096 || encoder.encode(url).length > 4096) return false;
  if (FORBIDDEN.test(url)) return false;
  const scheme = /^https?:\/\//i.exec(url);
  if (!scheme) return false;
  const rest = url.slice(scheme[0].length);
  const host = rest.slice(0, rest.search(/[/?#]|$/));
  return host.length > 0 && !host.startsWith(".") && !host.endsWith(".");
}
