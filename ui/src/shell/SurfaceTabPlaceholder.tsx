import type { SurfaceView } from "../api/views";

// Stands in for a surface's frame until surface tabs are built.
export function SurfaceTabPlaceholder({ surface }: { surface?: SurfaceView }) {
  return <div data-testid={`surface-${surface?.surface_id ?? ""}`} className="h-full bg-base" />;
}
