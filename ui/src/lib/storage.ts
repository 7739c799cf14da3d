// Page-local storage with every access guarded: a missing or throwing storage reads as absent and
// drops writes.

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the next window just paints without it
  }
}
