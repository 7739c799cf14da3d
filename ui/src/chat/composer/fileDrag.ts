// Files dragged over the window light the composer's Add button; the dropped paths themselves
// come from the window shell's file-drop event, not from the page's drop.

export function watchFileDrag(onDragging: (dragging: boolean) => void, target: Window = window): () => void {
  const hasFiles = (e: DragEvent) => !!e.dataTransfer && [...e.dataTransfer.types].includes("Files");
  const over = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    onDragging(true);
  };
  // Leaving the window, not just a child: the browser reports no element to go to.
  const leave = (e: DragEvent) => e.relatedTarget === null && onDragging(false);
  // A file dropped on the page must not make the view open it.
  const drop = (e: DragEvent) => {
    if (hasFiles(e)) e.preventDefault();
    onDragging(false);
  };
  const events: [string, (e: DragEvent) => void][] = [["dragenter", over], ["dragover", over], ["dragleave", leave], ["drop", drop]];
  for (const [name, handler] of events) target.addEventListener(name, handler as EventListener);
  return () => {
    for (const [name, handler] of events) target.removeEventListener(name, handler as EventListener);
  };
}
