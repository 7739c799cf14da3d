// Colour arithmetic on "#rrggbb" colours. An invalid colour comes back unchanged and counts as
// luminance 0, so a bad token can never put an unparseable value into a style.

const COLOUR = /^#[0-9a-fA-F]{6}$/;

export function isColour(value: unknown): value is string {
  return typeof value === "string" && COLOUR.test(value);
}

function channels(colour: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)) as [number, number, number];
}

function hex(channel: number): string {
  return channel.toString(16).padStart(2, "0");
}

export function mix(a: string, b: string, t: number): string {
  if (!isColour(a) || !isColour(b)) return a;
  const ca = channels(a);
  const cb = channels(b);
  return "#" + ca.map((v, i) => hex(Math.round(v * (1 - t) + cb[i]! * t))).join("");
}

// JavaScript's number-to-text is already the shortest text that reads back to the same number.
export function rgba(colour: string, alpha: number): string {
  if (!isColour(colour)) return colour;
  const [r, g, b] = channels(colour);
  return `rgba(${r}, ${g}, ${b}, ${String(alpha)})`;
}

export function luminance(colour: string): number {
  if (!isColour(colour)) return 0;
  const [r, g, b] = channels(colour).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const LIGHT_FOREGROUND = "#2b211a";

// Darkens toward the light theme's foreground until the colour reads on the background. The loop
// bound runs in double precision on purpose: the last step run is 0.9000000000000002.
export function ensureContrast(colour: string, background: string, threshold = 4.5): string {
  let candidate = colour;
  for (let step = 0.05; step <= 0.95; step += 0.05) {
    if (contrast(candidate, background) >= threshold) return candidate;
    candidate = mix(colour, LIGHT_FOREGROUND, step);
  }
  return candidate;
}
