// @vitest-environment jsdom
import { expect, it } from "vitest";
import { chatBackend } from "../../test/chatBackend";
import { installFakeBridge } from "../../test/fakeBridge";
import { createChatBase } from "./chatBase";
import { createContextFiles } from "./contextFiles";

it("refuses a second copy of a file and shows every refusal in one banner", async () => {
  const backend = chatBackend();
  installFakeBridge("main", backend.answers);
  const base = createChatBase();
  const files = createContextFiles(base);
  backend.state.files.set("/a/notes.md", { bytes: 10, content: "notes" });
  backend.state.files.set("/a/photo.png", "'/a/photo.png' is not a text file — nothing was attached");
  await files.addContextPaths(["/a/notes.md"]);
  expect(base.get().error).toBeNull();
  await files.addContextPaths(["/a/notes.md", "/a/photo.png"]);
  expect(base.get().contextFiles.map((f) => f.path)).toEqual(["/a/notes.md"]);
  expect(base.get().error).toBe("'/a/photo.png' is not a text file — nothing was attached notes.md is already attached.");
  files.removeContextFile("/a/notes.md");
  expect(base.get().contextFiles).toEqual([]);
});
