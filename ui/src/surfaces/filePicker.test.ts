// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { createFilePicker, dialogTitle } from "./filePicker";

afterEach(() => delete window.__VELLUMO_SHELL__);

// A shell whose dialogs stay open until the test answers them.
function pendingDialogs() {
  installFakeBridge();
  const opened: { operation: string; args: Record<string, unknown>; answer: (path: string | null) => void }[] = [];
  window.__VELLUMO_SHELL__!.shell = (operation, args) =>
    new Promise((resolve) => opened.push({ operation, args, answer: resolve }));
  return opened;
}

describe("a surface's file dialog", () => {
  it.each([
    [{ mode: "open" as const, title: "Vellumo: confirm your password to continue" }, "Notes: Vellumo: confirm your password to continue"],
    [{ mode: "save" as const }, "Notes: Save as…"],
    [{ mode: "open" as const }, "Open with Notes"],
  ])("is titled with the surface's name: %o", (request, title) => {
    expect(dialogTitle("Notes", request)).toBe(title);
  });

  it("is one at a time per frame; another frame, or the same after an answer, may open one", async () => {
    const opened = pendingDialogs();
    const notes = createFilePicker(() => "Notes");
    const first = notes({ mode: "open" });
    await expect(notes({ mode: "save", title: "again" })).rejects.toThrow(
      "Notes already has a file dialog open — answer that one before asking for another",
    );
    const other = createFilePicker(() => "Clock")({ mode: "save" });
    expect(opened.map((d) => [d.operation, d.args.title])).toEqual([
      ["dialog_open", "Open with Notes"],
      ["dialog_save", "Clock: Save as…"],
    ]);
    opened[0]!.answer("/home/me/a.txt");
    expect(await first).toBe("/home/me/a.txt");
    const next = notes({ mode: "open" });
    opened[2]!.answer(null);
    expect(await next).toBeNull();
    opened[1]!.answer(null);
    await other;
  });
});
