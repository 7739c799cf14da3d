// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type Args } from "../test/fakeBridge";
import { buildView, INDEX, surfaceView } from "./fixtures";
import { createSurfacesController } from "./surfacesController";
import { targetOfAddress } from "./targets";

const basics = {
  surfaces_list: { trust: "", install_dir: "/data/surfaces", surfaces: [] },
  surface_registry_list: INDEX,
  surface_toolchain: { os: "linux", ready: true, missing: [], tools: [] },
};

let page: ReturnType<typeof createSurfacesController>;
afterEach(() => page?.dispose());

function open(answers: Record<string, unknown> = {}) {
  const fake = installFakeBridge("window-settings-surfaces", { ...basics, ...answers } as never);
  page = createSurfacesController();
  page.start();
  return fake;
}
const state = () => page.store.getState();

describe("install target", () => {
  it("a named repo is cloned into the workbench before its build; a failed build stays for its panel", async () => {
    const fake = open({
      surface_clone: { repo: "me/clock", url: "", ref_name: null, folder: "/wb/clock", action: "cloned", previous_head: null, head: "abc", log_path: "", steps: [], build_with: null },
      surface_build: buildView({ folder: "/wb/clock", ok: false, failed_step: "install" }),
    });
    page.choose(targetOfAddress("https://github.com/me/clock", INDEX));
    page.confirm();
    await expect.poll(() => state().busy).toBeNull();
    expect(fake.commands().filter((c) => c.startsWith("surface_") && c !== "surface_registry_list" && c !== "surface_toolchain")).toEqual(["surface_clone", "surface_build"]);
    expect(fake.calls.find(([c]) => c === "surface_build")![1]).toEqual({ folder: "/wb/clock" });
    expect(state().target).toMatchObject({ workbench: "/wb/clock", commit: "abc", folderName: "clock" });
    expect(state().failedBuild?.failed_step).toBe("install");
  });
});

describe("row actions", () => {
  const notes = surfaceView("notes", { name: "Notes" });
  it.each([
    ["remove", {}, () => page.removeSurface(notes), "Removed Notes. Its source is still on this machine."],
    ["delete a workbench", { removed: true }, () => page.deleteWorkbench(notes, "notes"), "Deleted /wb/notes — kept nothing"],
    ["delete a missing workbench", { removed: false }, () => page.deleteWorkbench(notes, "notes"), "Nothing to delete: /wb/notes — kept nothing"],
  ])("%s shows its notice and reads the list again", async (_, workbench, act, notice) => {
    const fake = open({
      surface_uninstall: true,
      surface_remove_workbench: ({ surfaceId }: Args) => ({ surface_id: surfaceId, folder: "/wb/notes", note: "kept nothing", ...workbench }),
    });
    await expect.poll(() => state().installed).not.toBeNull();
    const lists = fake.commands().filter((c) => c === "surfaces_list").length;
    expect(await act()).toBeNull();
    expect(state()).toMatchObject({ notice, error: null, busy: null });
    expect(fake.commands().filter((c) => c === "surfaces_list").length).toBe(lists + 1);
  });

  it("a refused row action answers its text to the row and shows it", async () => {
    open({ surface_remove_workbench: () => Promise.reject("type the surface id to confirm") });
    expect(await page.deleteWorkbench(notes, "nope")).toBe("type the surface id to confirm");
    expect(state().error).toBe("type the surface id to confirm");
  });
});

it("keeps nothing that arrives after the page closed", async () => {
  let answer!: (v: unknown) => void;
  open({ surfaces_list: () => new Promise((resolve) => (answer = resolve)) });
  page.dispose();
  answer(basics.surfaces_list);
  await new Promise((r) => setTimeout(r, 0));
  expect(state().installed).toBeNull();
});
