import { describe, expect, test } from "vitest";
import type { InstallRunView, ToolchainView } from "../api/views";
import { buildView, gitOrigin, INDEX, surfaceView } from "./fixtures";
import {
  consentRows,
  consentSummary,
  installRoot,
  isOfficial,
  summaryName,
  targetOfAddress,
  targetOfFolder,
  targetOfInstalled,
  targetStage,
} from "./targets";
import { NEEDS_DESKTOP, toolchainSummary, toolRunSentence } from "./toolchainTexts";

describe("targets of a typed address", () => {
  test.each([
    "https://github.com/vellumo/notes",
    "https://github.com/vellumo/notes/",
    "https://github.com/vellumo/notes.git",
    "https://github.com/vellumo/notes.git/",
    "  HTTPS://GitHub.com/Vellumo/Notes.GIT ",
  ])("%s prepares the official entry", (typed) => {
    expect(targetOfAddress(typed, INDEX)).toMatchObject({
      origin: "official",
      surfaceId: "notes",
      refName: "v2",
      doors: ["tool.file", "backend.call"],
      folderName: "notes",
    });
  });

  test.each([
    ["https://github.com/someone/clock", "someone/clock", "clock"],
    ["http://GITHUB.com/someone/clock.git/", "someone/clock", "clock"],
    ["someone/clock/", "someone/clock", "clock"],
    ["https://github.com/", null, "surface"],
  ])("%s prepares a community target named %s", (typed, name, folder) => {
    const target = targetOfAddress(typed, INDEX);
    expect(target).toMatchObject({ origin: "community", name, repo: name, url: typed.trim(), folderName: folder, doors: [], surfaceId: null });
  });

  test("with no index loaded every address is community", () => {
    expect(targetOfAddress("https://github.com/vellumo/notes", null).origin).toBe("community");
  });
});

test.each([
  ["/work/my-surface/", "/work/my-surface", "my-surface"],
  ["C:\\work\\mine\\", "C:\\work\\mine", "mine"],
  ["/", "", "surface"],
])("the folder %s is a local target starting at install", (folder, localFolder, name) => {
  const target = targetOfFolder(folder);
  expect(target).toMatchObject({ origin: "local", localFolder, name, folderName: name });
  expect(targetStage(target, null)).toBe("install");
  expect(installRoot(target, null)).toBe(localFolder);
});

describe("official provenance needs git, the entry's repository and its id", () => {
  test.each([
    ["the entry's own repo", surfaceView("notes", { origin: gitOrigin("vellumo/notes") }), true, "official"],
    ["a community repo reusing the id", surfaceView("notes", { origin: gitOrigin("someone/notes") }), false, "community"],
    ["a folder reusing the id", surfaceView("notes"), false, "local"],
    ["the entry's repo under another id", surfaceView("notes2", { origin: gitOrigin("vellumo/notes") }), false, "community"],
  ])("%s", (_, view, official, origin) => {
    expect(isOfficial(view, INDEX)).toBe(official);
    expect(targetOfInstalled(view, INDEX).origin).toBe(origin);
  });

  test("a rebuild target names the workbench, so building it clones nothing", () => {
    const target = targetOfInstalled(surfaceView("notes", { origin: gitOrigin("vellumo/notes") }), INDEX);
    expect(target).toMatchObject({
      url: "https://github.com/vellumo/notes",
      workbench: "/home/me/vellumo-surfaces/notes",
      commit: "0123456789abcdef0123",
      folderName: "notes",
      refName: null,
      localFolder: null,
    });
    expect(targetStage(target, null)).toBe("build");
    expect(consentSummary(target, null).bundleRoot).toBe("/home/me/vellumo-surfaces/notes/dist");
  });
});

describe("consent rows", () => {
  const official = targetOfAddress("https://github.com/vellumo/notes", INDEX);

  test("before the build", () => {
    const summary = consentSummary(official, null);
    expect(summaryName(summary)).toBe("Notes");
    expect(consentRows(summary, targetStage(official, null))).toEqual([
      ["Surface", "Notes"],
      ["From", "vellumo/notes (v2) at an unknown commit"],
      ["Provenance", "Official — in the curated index"],
      ["Build", "Vellumo builds the repo in  and counts what comes out"],
      ["Binaries", "counted from the built manifest before anything is installed"],
      ["Reaches", "2 host doors: tool.file, backend.call"],
    ]);
  });

  test("after a good build the build's name, version, files and programs count", () => {
    const target = { ...official, workbench: "/wb/notes", commit: "abcdef0123456789" };
    const cases: [Partial<Parameters<typeof buildView>[0]>, string, string][] = [
      [{ files: 1, programs: [] }, "1 file in the bundle it produced", "none — a page with no program"],
      [{ files: 3, programs: ["bin/notes", "bin/sync"] }, "3 files in the bundle it produced", "2: bin/notes, bin/sync"],
    ];
    for (const [changes, files, programs] of cases) {
      const build = buildView(changes);
      const rows = consentRows(consentSummary(target, build), targetStage(target, build));
      expect(rows).toContainEqual(["Surface", "Notes v2.1.0"]);
      expect(rows).toContainEqual(["From", "vellumo/notes (v2) at abcdef012345"]);
      expect(rows).toContainEqual(["Build", files]);
      expect(rows).toContainEqual(["Binaries", programs]);
    }
    expect(installRoot(target, buildView())).toBe("/home/me/vellumo-surfaces/notes/dist");
  });

  test("a failed build keeps the stage at build", () => {
    expect(targetStage(official, buildView({ ok: false }))).toBe("build");
  });

  test("a folder, and a community repo with one door and no name", () => {
    const folder = consentRows(consentSummary(targetOfFolder("/work/my-surface/"), null), "install");
    expect(folder).toEqual([
      ["Surface", "my-surface"],
      ["From", "a folder on this machine"],
      ["Provenance", "Your own folder"],
      ["Build", "not built here — installing the files you already have in /work/my-surface"],
      ["Binaries", "none — a page with no program"],
      ["Reaches", "no host door is named for it"],
    ]);
    const community = consentSummary({ ...targetOfAddress("https://github.com/", INDEX), doors: ["tool.file"] }, null);
    expect(summaryName(community)).toBe("this surface");
    expect(consentRows(community, "build")).toContainEqual(["Surface", "unnamed"]);
    expect(consentRows(community, "build")).toContainEqual(["From", "an unnamed repo at an unknown commit"]);
    expect(consentRows(community, "build")).toContainEqual(["Reaches", "1 host door: tool.file"]);
  });
});

describe("toolchain sentences", () => {
  const tool = (name: string, ready: boolean) => ({
    tool: name,
    ready,
    path: null,
    purpose: "",
    install_command: `install ${name}`,
    needs_elevation: false,
    note: "",
  });
  test.each<[ToolchainView, string]>([
    [{ os: "linux", ready: true, missing: [], tools: [tool("git", true), tool("bun", true)] }, "This machine has everything a surface build needs on linux: git, bun."],
    [{ os: "linux", ready: false, missing: ["bun"], tools: [tool("git", true), tool("bun", false)] }, "This machine is missing bun on linux, so nothing can be built until it is installed."],
    [
      { os: "linux", ready: false, missing: ["git", "bun"], tools: [tool("git", false), tool("bun", false)] },
      "This machine is missing git, bun on linux, so nothing can be built until they are installed.",
    ],
    [{ os: "unknown", ready: false, missing: [], tools: [] }, NEEDS_DESKTOP],
  ])("%#", (view, sentence) => expect(toolchainSummary(view)).toBe(sentence));

  const run = (changes: Partial<InstallRunView>): InstallRunView => ({
    tool: "bun",
    os: "linux",
    command: "sudo apt-get install -y unzip && curl -fsSL https://bun.sh/install | bash",
    needs_elevation: true,
    ok: true,
    ready_after: true,
    path_note: null,
    failed_step: null,
    log_path: "/data/logs/toolchain/bun.log",
    steps: [
      { step: "apt-get install unzip", ok: true, detail: "apt-get install unzip" },
      { step: "bun.sh/install", ok: true, detail: "bun.sh/install" },
    ],
    ...changes,
  });
  test.each<[Partial<InstallRunView>, string]>([
    [{}, "bun is installed on linux and Vellumo can see it now."],
    [{ ready_after: false }, "bun ran its installer on linux, but Vellumo still cannot see it — open a new terminal (or sign in again) so PATH picks it up."],
    [
      { ready_after: false, path_note: "bun was installed at /h/.bun/bin/bun, which is not on PATH — add /h/.bun/bin to PATH" },
      "bun ran its installer on linux, but Vellumo still cannot see it: bun was installed at /h/.bun/bin/bun, which is not on PATH — add /h/.bun/bin to PATH.",
    ],
    [
      { ok: false, failed_step: 0 },
      "Installing bun on linux stopped at step 1 of 2. The command was not changed: sudo apt-get install -y unzip && curl -fsSL https://bun.sh/install | bash",
    ],
    [{ ok: false, failed_step: 1 }, expect.stringContaining("stopped at step 2 of 2.") as unknown as string],
    [{ ok: false, failed_step: null }, expect.stringContaining("stopped at step 1 of 2.") as unknown as string],
  ])("run %#", (changes, sentence) => expect(toolRunSentence(run(changes))).toEqual(sentence));
});
