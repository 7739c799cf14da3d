// The native file dialog a surface frame may ask for ("tool.file"): one at a time per frame, and
// titled with the surface's name, so a surface can neither pile dialogs up nor pass one off as
// the program's own.
import { isDesktop, openDialog, saveDialog, type OpenDialogOptions, type SaveDialogOptions } from "../platform/adapter";
import type { FileRequest } from "./bridge";

export function dialogTitle(name: string, request: FileRequest): string {
  if (request.title !== undefined) return `${name}: ${request.title}`;
  return request.mode === "save" ? `${name}: Save as…` : `Open with ${name}`;
}

function withDefault<T>(options: T, defaultPath: string | undefined): T {
  return defaultPath === undefined ? options : { ...options, defaultPath };
}

// One picker per frame; `name` is read at each request, so a renamed surface is named as it is now.
export function createFilePicker(name: () => string): (request: FileRequest) => Promise<string | null> {
  let open = false;
  return async (request) => {
    if (!isDesktop()) throw new Error("choosing a file needs the desktop app");
    if (open) throw new Error(`${name()} already has a file dialog open — answer that one before asking for another`);
    open = true;
    try {
      const title = dialogTitle(name(), request);
      const chosen =
        request.mode === "save"
          ? await saveDialog(withDefault<SaveDialogOptions>({ title }, request.defaultPath))
          : await openDialog(withDefault<OpenDialogOptions>({ title, multiple: false, directory: !!request.directory }, request.defaultPath));
      return typeof chosen === "string" ? chosen : null;
    } finally {
      open = false;
    }
  };
}
