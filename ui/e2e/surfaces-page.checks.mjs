// The surfaces page in Chromium on a fake bridge that keeps its own installed list: installs from
// the curated index, a named repo and a folder, a failed build and its retry, rebuild, removal,
// the workbench delete, the toolchain panel, and screenshots with the consent panel.
import { join } from "node:path";
import { settled } from "./harness.mjs";
import { expectEqual, fakeBridge, surfaceView } from "./surfaces.fixture.mjs";

const INDEX = {
  source: "cache", cached: true, cached_at: 1765700000, note: "", fetch_error: "could not reach the index: timed out",
  index_url: "https://example.invalid/index.json", doors: ["tool.file", "backend.call"],
  surfaces: [{ id: "notes", name: "Notes", repo: "vellumo/notes", url: "https://github.com/vellumo/notes", ref_name: "v2", description: "Plain notes, kept in a folder.", doors: ["tool.file", "backend.call"] }],
};
const TOOLCHAIN = {
  os: "linux", ready: false, missing: ["bun"],
  tools: [
    { tool: "git", ready: true, path: "/usr/bin/git", purpose: "clones surface repos", install_command: "sudo apt-get install -y git", needs_elevation: true, note: "" },
    { tool: "bun", ready: false, path: null, purpose: "runs a surface's build task", install_command: "sudo apt-get install -y unzip && curl -fsSL https://bun.sh/install | bash", needs_elevation: true, note: "installs unzip with apt-get, then bun into your home folder" },
  ],
};

const clockSurface = surfaceView("clock", {
  origin: { kind: "git", repo: "someone/clock", commit: "fedcba9876543210", workbench: "/home/me/vellumo-surfaces/clock", dirty: true, description: "https://github.com/someone/clock at commit fedcba9876543210" },
});

// `failBuilds` builds fail before one succeeds; `folder` is what the folder dialog answers.
async function surfacesWindow(page, { installed = [], failBuilds = 0, folder = null } = {}) {
  await page.addInitScript(`if (window === window.top) {
    window.__installed = ${JSON.stringify(installed)};
    window.__failBuilds = ${failBuilds};
    const built = (folder, ok) => ({
      folder, bundle_root: folder + "/dist", log_path: "/data/logs/surface-builds/" + folder.split("/").pop() + ".log", ok,
      failed_step: ok ? null : "build",
      steps: [{ step: "install", ok: true, detail: "bun install: 12 packages" }, { step: "build", ok, detail: ok ? "bun run build" : "bun run build exited with status 1" }],
      surface_id: ok ? "notes" : null, name: ok ? "Notes" : null, version: ok ? "2.1.0" : null, entry: ok ? "index.html" : null,
      programs: [], files: 1, install_with: null,
    });
    ${fakeBridge}("window-settings-surfaces", {
      surfaces_list: () => ({ trust: "Surfaces run as you.", install_dir: "/data/surfaces", surfaces: window.__installed }),
      surface_registry_list: () => (${JSON.stringify(INDEX)}),
      surface_toolchain: () => (${JSON.stringify(TOOLCHAIN)}),
      surface_clone: ({ url, name }) => {
        const repo = url.replace(/^https:\\/\\/github\\.com\\//i, "").replace(/\\.git$/i, "").toLowerCase();
        return { repo, url, ref_name: null, folder: "/home/me/vellumo-surfaces/" + name, action: "cloned", previous_head: null,
          head: "0123456789abcdef", log_path: "/data/logs/surface-clones/" + name + ".log", steps: [], build_with: null };
      },
      surface_build: ({ folder }) => built(folder, window.__failBuilds-- <= 0),
      surface_install: ({ bundleRoot }) => {
        const view = ${JSON.stringify(surfaceView("notes"))};
        view.origin.description = "a folder on this machine (" + bundleRoot + ")";
        window.__installed = [...window.__installed.filter((s) => s.surface_id !== view.surface_id), view];
        return view;
      },
      surface_uninstall: ({ surfaceId }) => {
        const before = window.__installed.length;
        window.__installed = window.__installed.filter((s) => s.surface_id !== surfaceId);
        return window.__installed.length < before;
      },
      surface_remove_workbench: ({ surfaceId, confirmation }) => {
        if (confirmation.trim() !== surfaceId) throw "the confirmation does not match";
        return { surface_id: surfaceId, folder: "/home/me/vellumo-surfaces/" + surfaceId, removed: true, note: "the installed surface stays" };
      },
      surface_toolchain_install: ({ tool }) => ({ tool, os: "linux", command: ${JSON.stringify(TOOLCHAIN.tools[1].install_command)},
        needs_elevation: true, ok: false, ready_after: false, failed_step: 0, log_path: "/data/logs/toolchain/bun.log", steps: [{}, {}] }),
    });
    const shell = window.__VELLUMO_SHELL__.shell;
    window.__VELLUMO_SHELL__.shell = (operation, args) => {
      if (operation !== "dialog_open") return shell(operation, args);
      window.__fakeCalls.push(["shell:dialog_open", args]);
      return Promise.resolve(${JSON.stringify(folder)});
    };
  }`);
}

const calls = (page, name) => page.evaluate((n) => window.__fakeCalls.filter(([c]) => c === n).map(([, a]) => a), name);
const consent = (page) => page.getByRole("region", { name: "Install consent" });

async function row(page, label) {
  return (await consent(page).locator("dt", { hasText: label }).locator("xpath=following-sibling::dd[1]").textContent()).trim();
}

export const checks = [];

checks.push([
  "surfaces page: an official entry is built after consent, then installed after consent",
  async (page, { origin }) => {
    await surfacesWindow(page);
    await page.goto(`${origin}/index.html`);
    await page.getByText("Vellumo could not reach the index, so this is the copy cached on this machine", { exact: false }).waitFor();
    await page.getByText("could not reach the index: timed out").waitFor();
    await page.getByText("vellumo/notes · ref v2 · names 2 host doors").waitFor();
    await page.getByRole("button", { name: "Install…" }).click();
    await consent(page).getByText("Vellumo will build Notes from vellumo/notes (v2) at an unknown commit on this machine").waitFor();
    expectEqual(await row(page, "Provenance"), "Official — in the curated index", "provenance");
    expectEqual(await calls(page, "surface_clone"), [], "nothing cloned before consent");
    await page.getByRole("button", { name: "Build it on this machine" }).click();
    await page.getByRole("button", { name: "Install this build" }).waitFor();
    expectEqual(await calls(page, "surface_clone"), [{ url: "https://github.com/vellumo/notes", refName: "v2", name: "notes" }], "clone");
    expectEqual(await calls(page, "surface_build"), [{ folder: "/home/me/vellumo-surfaces/notes" }], "build");
    expectEqual(await row(page, "Build"), "1 file in the bundle it produced", "file count");
    expectEqual(await row(page, "Binaries"), "none — a page with no program", "programs");
    expectEqual(await row(page, "From"), "vellumo/notes (v2) at 0123456789ab", "from after the clone");
    await consent(page).getByText("workbench /home/me/vellumo-surfaces/notes").waitFor();
    expectEqual(await calls(page, "surface_install"), [], "nothing installed before consent");
    await page.getByRole("button", { name: "Install this build" }).click();
    await page.getByText("Installed Notes v1.0.0 from a folder on this machine (/home/me/vellumo-surfaces/notes/dist). Its manifest asks for the “Notes tab” place in the window.").waitFor();
    expectEqual(await calls(page, "surface_install"), [{ bundleRoot: "/home/me/vellumo-surfaces/notes/dist" }], "install");
    await page.getByRole("button", { name: "Install it again" }).waitFor();
  },
]);

checks.push([
  "surfaces page: a named repo's failed build shows its steps; Try the build again builds without cloning",
  async (page, { origin }) => {
    await surfacesWindow(page, { failBuilds: 1 });
    await page.goto(`${origin}/index.html`);
    const field = page.getByLabel("GitHub repo URL");
    await field.fill(" https://GitHub.com/Vellumo/Notes.git/ ");
    await page.getByRole("button", { name: "Prepare the build" }).click();
    expectEqual(await row(page, "Provenance"), "Official — in the curated index", "an index address, however written");
    await page.getByRole("button", { name: "Do not build it" }).click();
    await consent(page).waitFor({ state: "detached" });
    await field.fill("https://github.com/someone/clock.git/");
    await page.getByRole("button", { name: "Prepare the build" }).click();
    expectEqual(await row(page, "Provenance"), "Community — a repo you named", "provenance");
    expectEqual(await row(page, "Surface"), "someone/clock", "name");
    await page.getByRole("button", { name: "Build it on this machine" }).click();
    await page.getByText("The build stopped at build").waitFor();
    await page.getByText("build: bun run build exited with status 1").waitFor();
    await page.getByText("/data/logs/surface-builds/clock.log").waitFor();
    await page.getByRole("button", { name: "Copy the log path" }).click();
    await page.getByRole("button", { name: "Copied the log path" }).waitFor();
    await page.getByRole("button", { name: "Try the build again" }).click();
    await page.getByRole("button", { name: "Install this build" }).waitFor();
    expectEqual((await calls(page, "surface_clone")).map((a) => a.name), ["clock"], "one clone");
    expectEqual(await calls(page, "surface_build"), [{ folder: "/home/me/vellumo-surfaces/clock" }, { folder: "/home/me/vellumo-surfaces/clock" }], "two builds of one workbench");
  },
]);

checks.push([
  "surfaces page: a folder starts at install and installs without a build",
  async (page, { origin }) => {
    await surfacesWindow(page, { folder: "/work/my-surface/" });
    await page.goto(`${origin}/index.html`);
    await page.getByRole("button", { name: "...or install a folder on this machine" }).click();
    await consent(page).getByText("Nothing is installed yet — press install to put my-surface in the tab bar").waitFor();
    expectEqual(await row(page, "Build"), "not built here — installing the files you already have in /work/my-surface", "build row");
    expectEqual((await calls(page, "shell:dialog_open"))[0].title, "Choose the surface folder (it must contain surface.json)", "dialog title");
    await page.getByRole("button", { name: "Install this build" }).click();
    await page.getByText(/^Installed Notes v1\.0\.0 from a folder on this machine \(\/work\/my-surface\)/).waitFor();
    expectEqual(await calls(page, "surface_install"), [{ bundleRoot: "/work/my-surface" }], "install");
    expectEqual(await calls(page, "surface_build"), [], "no build");
  },
]);

checks.push([
  "surfaces page: rebuild builds the workbench; remove and the workbench delete confirm first",
  async (page, { origin }) => {
    await surfacesWindow(page, { installed: [clockSurface, surfaceView("notes")] });
    await page.goto(`${origin}/index.html`);
    await page.getByText("installed from someone/clock at fedcba987654 — the workbench has uncommitted changes").waitFor();
    await page.getByRole("button", { name: "Rebuild" }).click();
    await consent(page).getByText("Vellumo will build Clock from someone/clock at fedcba987654 on this machine").waitFor();
    await page.getByRole("button", { name: "Build it on this machine" }).click();
    await page.getByRole("button", { name: "Install this build" }).waitFor();
    expectEqual(await calls(page, "surface_clone"), [], "no clone for a rebuild");
    expectEqual(await calls(page, "surface_build"), [{ folder: "/home/me/vellumo-surfaces/clock" }], "rebuild");
    await page.getByRole("button", { name: "Do not install it" }).click();

    const clock = page.locator("article", { hasText: "someone/clock" });
    await clock.getByRole("button", { name: "Delete the workbench" }).click();
    // The confirmation's own button comes before the row's column of actions.
    const confirm = clock.getByRole("button", { name: "Delete the workbench" }).first();
    const typed = clock.getByLabel("Type clock to delete its workbench");
    for (const text of ["", "clo", "clock2", "Clock"]) {
      await typed.fill(text);
      expectEqual(await confirm.isDisabled(), true, `delete with ${JSON.stringify(text)}`);
    }
    await typed.fill("  clock ");
    expectEqual(await confirm.isDisabled(), false, "delete with the id and spaces");
    await confirm.click();
    await page.getByText("Deleted /home/me/vellumo-surfaces/clock — the installed surface stays").waitFor();
    expectEqual(await calls(page, "surface_remove_workbench"), [{ surfaceId: "clock", confirmation: "  clock " }], "typed text as typed");

    const listsBefore = (await calls(page, "surfaces_list")).length;
    const notes = page.locator("article", { hasText: "/data/surfaces/notes" });
    await notes.getByRole("button", { name: "Remove" }).click();
    await notes
      .getByText("This removes the installed files and the registry row. A folder on this machine (/src/notes) stays where it is: removing takes away only Vellumo's installed copy.")
      .waitFor();
    await notes.getByRole("button", { name: "Remove the files" }).click();
    await page.getByText("Removed Notes. Its source is still on this machine.").waitFor();
    await notes.waitFor({ state: "detached" });
    if ((await calls(page, "surfaces_list")).length <= listsBefore) throw new Error("the list was not read again");
  },
]);

checks.push([
  "surfaces page: a removal confirmation opened low in the list is brought into view",
  async (page, { origin, artifacts }) => {
    await page.setViewportSize({ width: 820, height: 820 });
    const ids = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot"];
    await surfacesWindow(page, { installed: ids.map((id) => surfaceView(id)) });
    await page.goto(`${origin}/index.html`);
    const last = page.locator("article", { hasText: "/data/surfaces/foxtrot" });
    await last.getByRole("button", { name: "Remove" }).click();
    const confirm = last.getByRole("button", { name: "Remove the files" });
    await confirm.waitFor();
    await page.waitForFunction(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Remove the files");
      return button && button.getBoundingClientRect().bottom <= window.innerHeight;
    }, null, { timeout: 3000 });
    await page.screenshot({ path: join(artifacts, "surfaces-remove-confirmation.png") });
  },
]);

checks.push([
  "surfaces page: the list reloads on surfaces://changed",
  async (page, { origin }) => {
    await surfacesWindow(page);
    await page.goto(`${origin}/index.html`);
    await page.getByText("No surface is installed yet.", { exact: false }).waitFor();
    await page.evaluate((s) => {
      window.__installed = [s];
      window.__fakeEmit("surfaces://changed", null);
    }, clockSurface);
    await page.getByText("/data/surfaces/clock").waitFor();
  },
]);

for (const theme of ["dark", "light"]) {
  checks.push([
    `surfaces page with its toolchain and consent panels, ${theme}`,
    async (page, { origin, artifacts }) => {
      await page.setViewportSize({ width: 820, height: 820 });
      await page.addInitScript(`try { localStorage.setItem("vellumo.theme", ${JSON.stringify(theme)}); } catch (e) {}`);
      await surfacesWindow(page, { installed: [clockSurface] });
      await page.goto(`${origin}/index.html`);
      const toolchain = page.getByRole("region", { name: "Toolchain" });
      await toolchain.getByText("This machine is missing bun on linux, so nothing can be built until it is installed.").waitFor();
      await toolchain.getByText("it asks for your administrator password, so Vellumo runs it only when you say so").waitFor();
      await toolchain.getByRole("button", { name: "Run that command, with my password" }).click();
      await toolchain
        .getByText("Installing bun on linux stopped at step 1 of 2. The command was not changed: sudo apt-get install -y unzip && curl -fsSL https://bun.sh/install | bash")
        .waitFor();
      expectEqual(await calls(page, "surface_toolchain_install"), [{ tool: "bun", allowElevation: true }], "elevated install");
      await settled(page);
      await page.screenshot({ path: join(artifacts, `surfaces-toolchain-${theme}.png`) });
      await page.getByRole("button", { name: "Install…" }).click();
      await consent(page).waitFor();
      await consent(page).evaluate((e) => e.scrollIntoView({ block: "start" }));
      await settled(page);
      await page.screenshot({ path: join(artifacts, `surfaces-consent-${theme}.png`) });
    },
  ]);
}
