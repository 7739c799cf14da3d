// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import {
  FILE_DROP_EVENT,
  WINDOW_FOCUS_EVENT,
  downloadAndInstallUpdate,
  onDragDropEvent,
  onFileDrop,
  onWindowFocus,
  type DragDropEvent,
  type UpdaterEvent,
} from "./adapter";


describe("window events", () => {
  test("focus handlers run only when the window gains focus", async () => {
    const fake = installFakeBridge();
    let gained = 0;
    const stop = await onWindowFocus(() => gained++);
    for (const payload of [{ focused: true }, { focused: false }, null, { focused: "yes" }, { focused: true }])
      fake.fire(WINDOW_FOCUS_EVENT, payload);
    expect(gained).toBe(2);
    stop();
    fake.fire(WINDOW_FOCUS_EVENT, { focused: true });
    expect(gained).toBe(2);
  });

  test("drag and drop passes the four moments with their paths and skips malformed payloads", async () => {
    const fake = installFakeBridge();
    const seen: DragDropEvent[] = [];
    const dropped: string[][] = [];
    await onDragDropEvent((event) => seen.push(event));
    await onFileDrop((paths) => dropped.push(paths));
    fake.fire(FILE_DROP_EVENT, { type: "enter", paths: [] });
    fake.fire(FILE_DROP_EVENT, { type: "over" });
    fake.fire(FILE_DROP_EVENT, { type: "leave", paths: [] });
    fake.fire(FILE_DROP_EVENT, { type: "drop", paths: ["/home/a/notes.md", 7, "/tmp/b c.txt"] });
    fake.fire(FILE_DROP_EVENT, { type: "hover", paths: ["/x"] });
    fake.fire(FILE_DROP_EVENT, null);
    expect(seen).toEqual([
      { type: "enter", paths: [] },
      { type: "over", paths: [] },
      { type: "leave", paths: [] },
      { type: "drop", paths: ["/home/a/notes.md", "/tmp/b c.txt"] },
    ]);
    expect(dropped).toEqual([["/home/a/notes.md", "/tmp/b c.txt"]]);
  });
});

describe("updater", () => {
  test("progress events reach the handler only while the download runs", async () => {
    const fake = installFakeBridge();
    fake.progress = [
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 4 } },
      { event: "Progress", data: { chunkLength: 6 } },
      { event: "Finished" },
    ];
    const seen: UpdaterEvent[] = [];
    await downloadAndInstallUpdate("1.4.0", (event) => seen.push(event));
    expect(fake.calls).toContainEqual(["shell:update_download_and_install", { version: "1.4.0" }]);
    expect(seen).toEqual(fake.progress);
    fake.fire("vellumo-shell://updater-progress", { event: "Progress", data: { chunkLength: 1 } });
    expect(seen).toHaveLength(4);
  });
});
