// The files attached to the next message: read by path, merged under the size limits, and
// every refusal of one attempt reported together in one banner.

import { useCallback, useEffect, useRef, useState } from "react";
import { commandClient } from "../../api/commandClient";
import type { ContextFileView } from "../../api/views";
import { isDesktop, onFileDrop, openDialog, desktopBridge } from "../../shell/adapter";
import { mergeContextFiles } from "../conversation";
import { errorText } from "../rail/useThreadSearch";

export async function readContextPaths(
  paths: readonly string[],
  attached: readonly ContextFileView[],
  read: (path: string) => Promise<ContextFileView> = (path) => commandClient.chat_read_context_file(path),
): Promise<{ files: ContextFileView[]; refusals: string[] }> {
  const refusals: string[] = [];
  const views: ContextFileView[] = [];
  for (const path of paths) {
    try {
      views.push(await read(path));
    } catch (e) {
      refusals.push(errorText(e));
    }
  }
  const merged = mergeContextFiles(attached, views);
  return { files: merged.files, refusals: [...refusals, ...merged.refusals] };
}

export interface ContextFiles {
  contextFiles: ContextFileView[];
  setContextFiles: (files: ContextFileView[]) => void;
  dragging: boolean;
  addContextPaths: (paths: string[]) => Promise<void>;
  pickContextFiles: () => Promise<void>;
  removeContextFile: (path: string) => void;
}

export function useContextFiles(onError: (text: string | null) => void): ContextFiles {
  const [contextFiles, setFiles] = useState<ContextFileView[]>([]);
  const [dragging, setDragging] = useState(false);
  const current = useRef(contextFiles);
  current.current = contextFiles;
  const report = useRef(onError);
  report.current = onError;

  const setContextFiles = useCallback((files: ContextFileView[]) => {
    current.current = files;
    setFiles(files);
  }, []);

  const addContextPaths = useCallback(
    async (paths: string[]) => {
      if (!paths.length) return;
      const { files, refusals } = await readContextPaths(paths, current.current);
      setContextFiles(files);
      report.current(refusals.length ? refusals.join(" ") : null);
    },
    [setContextFiles],
  );

  const pickContextFiles = useCallback(async () => {
    if (!isDesktop()) return;
    try {
      const chosen = await openDialog({ multiple: true, title: "Attach text files as context" });
      if (chosen === null) return;
      await addContextPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (e) {
      report.current(errorText(e));
    }
  }, [addContextPaths]);

  const removeContextFile = useCallback(
    (path: string) => setContextFiles(current.current.filter((f) => f.path !== path)),
    [setContextFiles],
  );

  useDropTarget(setDragging, addContextPaths);
  return { contextFiles, setContextFiles, dragging, addContextPaths, pickContextFiles, removeContextFile };
}

// Files dragged over the window light the Add button; the shell hands over the dropped paths.
function useDropTarget(setDragging: (on: boolean) => void, add: (paths: string[]) => Promise<void>) {
  useEffect(() => {
    if (!desktopBridge()) return;
    const over = (e: DragEvent) => {
      if (!e.dataTransfer?.types.includes("Files")) return;
      e.preventDefault();
      setDragging(true);
    };
    const leave = (e: DragEvent) => e.relatedTarget === null && setDragging(false);
    const drop = () => setDragging(false);
    window.addEventListener("dragenter", over);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    let stop: (() => void) | null = null;
    let live = true;
    void onFileDrop((paths) => {
      setDragging(false);
      if (paths.length) void add(paths);
    }).then((unlisten) => (live ? (stop = unlisten) : unlisten()));
    return () => {
      live = false;
      stop?.();
      window.removeEventListener("dragenter", over);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [setDragging, add]);
}
