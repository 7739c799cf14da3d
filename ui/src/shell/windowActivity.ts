// Marks the document while nobody is looking at the window (hidden, or another window has the
// focus), so the stylesheet can pause the endless animations: an idle window then paints nothing.

export const IDLE_ATTRIBUTE = "data-window-idle";

// Follows the window's focus and visibility; `onChange` hears every change of the idle state.
export function followWindowActivity(onChange: (idle: boolean) => void = () => {}): () => void {
  const root = document.documentElement;
  let focused = document.hasFocus();
  const apply = () => {
    const idle = document.hidden || !focused;
    root.toggleAttribute(IDLE_ATTRIBUTE, idle);
    onChange(idle);
  };
  const onFocus = () => ((focused = true), apply());
  const onBlur = () => ((focused = false), apply());
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  document.addEventListener("visibilitychange", apply);
  apply();
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    document.removeEventListener("visibilitychange", apply);
    root.removeAttribute(IDLE_ATTRIBUTE);
  };
}
