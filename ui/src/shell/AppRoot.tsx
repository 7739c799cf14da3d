// The page's root: error screen around the router, the update offer, zoom keys and window dragging.
import { useEffect } from "react";
import { DRAG_REGION_ATTRIBUTE, isDesktop, startDragging } from "../platform/adapter";
import { ErrorBoundary } from "./ErrorBoundary";
import { UpdateDialog } from "./UpdateDialog";
import { WindowRouter } from "./WindowRouter";
import { setZoom, stepZoom } from "../platform/uiPrefs";

export function zoomKey(e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey">): (() => void) | undefined {
  if (!e.metaKey && !e.ctrlKey) return undefined;
  if (e.key === "=" || e.key === "+") return () => stepZoom(10);
  if (e.key === "-") return () => stepZoom(-10);
  if (e.key === "0") return () => setZoom(100);
  return undefined;
}

const NO_DRAG = "button, a, input, textarea, select, [data-no-drag]";

export function startsDrag(target: Element | null): boolean {
  return !!target && !!target.closest(`[${DRAG_REGION_ATTRIBUTE}]`) && !target.closest(NO_DRAG);
}

export function AppRoot() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = zoomKey(e);
      if (!action) return;
      e.preventDefault();
      action();
    };
    const onPress = (e: MouseEvent) => {
      if (e.button !== 0 || !isDesktop() || !startsDrag(e.target as Element | null)) return;
      startDragging().catch(() => {});
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onPress);
    };
  }, []);
  return (
    <>
      <ErrorBoundary>
        <WindowRouter />
      </ErrorBoundary>
      <UpdateDialog />
    </>
  );
}
