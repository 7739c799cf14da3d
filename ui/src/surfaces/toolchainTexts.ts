// The toolchain panel's sentences, from the toolchain view and the last install run.
import type { InstallRunView, ToolchainView } from "../api/views";

export const NEEDS_DESKTOP = "Installing, building and removing a surface needs the desktop app; the browser has no install path.";

// The browser preview lists no tools at all: it has no machine to describe.
export function toolchainSummary(view: ToolchainView): string {
  const waiting = view.tools.filter((t) => !t.ready);
  if (!view.tools.length && !view.ready) return NEEDS_DESKTOP;
  if (view.ready && !view.missing.length && !waiting.length) {
    return `This machine has everything a surface build needs on ${view.os}: ${view.tools.map((t) => t.tool).join(", ")}.`;
  }
  const names = waiting.map((t) => t.tool).join(", ");
  const pronoun = waiting.length === 1 ? "it is" : "they are";
  return `This machine is missing ${names} on ${view.os}, so nothing can be built until ${pronoun} installed.`;
}

export function toolRunSentence(run: InstallRunView): string {
  if (run.ok && run.ready_after) return `${run.tool} is installed on ${run.os} and Vellumo can see it now.`;
  if (run.ok && run.path_note) return `${run.tool} ran its installer on ${run.os}, but Vellumo still cannot see it: ${run.path_note}.`;
  if (run.ok) {
    return `${run.tool} ran its installer on ${run.os}, but Vellumo still cannot see it — open a new terminal (or sign in again) so PATH picks it up.`;
  }
  const step = (run.failed_step ?? 0) + 1;
  return `Installing ${run.tool} on ${run.os} stopped at step ${step} of ${run.steps.length}. The command was not changed: ${run.command}`;
}
