// The files attached to the next message: read through the desktop program, merged without
// repeats, every refusal shown in one banner. Files dropped on the window arrive here too.
import { failureOf } from "../../api/answers";
import { commandClient } from "../../api/commandClient";
import { isDesktop, onFileDrop, openDialog } from "../../platform/adapter";
import { watchFileDrag } from "../composer/fileDrag";
import { mergeContextFiles } from "../conversation";
import type { ChatBase } from "./chatBase";

export function createContextFiles(base: ChatBase) {
  const { get, set } = base;

  async function addContextPaths(paths: string[]): Promise<void> {
    if (!paths.length) return;
    const refusals: string[] = [];
    const read = [];
    for (const path of paths) {
      const file = await commandClient.chat_read_context_file(path);
      if (file.ok) read.push(file.value);
      else refusals.push(file.error);
    }
    const merged = mergeContextFiles(get().contextFiles, read);
    refusals.push(...merged.refusals);
    set({ contextFiles: merged.files });
    base.setError(refusals.length ? refusals.join(" ") : null);
  }

  async function pickContextFiles(): Promise<void> {
    if (!isDesktop()) return;
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({ title: "Attach text files as context", multiple: true });
    } catch (thrown) {
      return base.fail(failureOf(thrown));
    }
    if (chosen === null) return;
    await addContextPaths(Array.isArray(chosen) ? chosen : [chosen]);
  }

  // Follows drags and drops from other programs; the answers are the unsubscribes.
  function subscribe(): (() => void)[] {
    const drop = onFileDrop((paths) => {
      set({ dragging: false });
      if (paths.length) void addContextPaths(paths);
    });
    return [() => void drop.then((stop) => stop(), () => {}), watchFileDrag((dragging) => set({ dragging }))];
  }

  return {
    addContextPaths,
    pickContextFiles,
    removeContextFile: (path: string) => set((s) => ({ contextFiles: s.contextFiles.filter((f) => f.path !== path) })),
    setDragging: (dragging: boolean) => set({ dragging }),
    subscribe,
  };
}
