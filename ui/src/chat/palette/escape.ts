// Escape is shared between the views and the stream: a view that uses an Escape (a search
// cleared, a rename cancelled, an overlay closed) marks it with preventDefault, and the stop
// handler, listening on the window after every view, skips a marked event.

export function claimEscape(event: { preventDefault(): void; stopPropagation?(): void }): void {
  event.preventDefault();
}

export function escapeClaimed(event: { defaultPrevented: boolean }): boolean {
  return event.defaultPrevented;
}
