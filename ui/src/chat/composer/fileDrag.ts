// Files dragged over the window light the composer's Add button; the dropped paths themselves
// come from the window shell's file-drop event, not from the page's drop.

export function watchFileDrag(onDragging: (dragging: boolean) => void, target: Window = window): () => void {
  const over = (e: DragEvent) => {
    if (!e.dataTransfer?.types.includes("Files")) return;
    e.preventDefault();
    onDragging(true);
  };
  // Leaving the window, not just a child: the browser reports no element to go to.
  const leave = (e: DragEvent) => e.relatedTarget === null && onDragging(false);
  const drop = () => onDragging(false);
  const events: [string, (e: DragEvent) => void][] = [["dragenter", over], ["dragover", over], ["dragleave", leave], ["drop", drop]];
  for (const [name, handler] of events) target.addEventListener(name, handler as EventListener);
  return () => {
    for (const [name, handler] of events) target.removeEventListener(name, handler as EventListener);
  };
}
