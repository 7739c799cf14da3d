// Where a surface frame's page lives. Each surface has its own origin on Linux (the surface id
// is the host), so one surface's script cannot reach into another's frame; Windows keeps the
// shell's one host form. The origin is derived from the text, because a custom scheme's URL
// parses to an opaque origin in some engines.

export type Platform = "windows" | "other";

export function currentPlatform(): Platform {
  return typeof navigator !== "undefined" && /windows/i.test(navigator.userAgent) ? "windows" : "other";
}

declare global {
  interface Window {
    // Test seam: the origin that stands in for a surface's own one (a local server in the
    // browser suite, where the custom scheme does not exist).
    __VELLUMO_SURFACE_ORIGIN__?: (surfaceId: string) => string;
  }
}

function entryPath(entry: string): string {
  return entry
    .split("/")
    .filter((piece) => piece !== "")
    .map(encodeURIComponent)
    .join("/");
}

export function surfaceUrl(surfaceId: string, entry: string, view: string, platform: Platform = currentPlatform()): string {
  const id = encodeURIComponent(surfaceId);
  const query = `?view=${encodeURIComponent(view)}`;
  const seam = typeof window === "undefined" ? undefined : window.__VELLUMO_SURFACE_ORIGIN__;
  if (seam) return `${seam(surfaceId)}/${entryPath(entry)}${query}`;
  if (platform === "windows") return `http://vellumo-surface.localhost/${id}/${entryPath(entry)}${query}`;
  return `vellumo-surface://${id}/${entryPath(entry)}${query}`;
}

// "scheme://authority" of an absolute address: what event.origin reads for a page served there.
export function addressOrigin(address: string): string {
  const start = address.indexOf("//");
  if (start < 0) return address;
  const end = address.slice(start + 2).search(/[/?#]/);
  return end < 0 ? address : address.slice(0, start + 2 + end);
}
