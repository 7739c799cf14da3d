// The surfaces page's state and operations: the installed list, the curated index and the
// toolchain, the install target on its way through build and install, the row actions and the
// toolchain installs. Answers that arrive after the page closed are dropped.
import { createStore } from "zustand/vanilla";
import { commandClient, onBackendEvent } from "../api/commandClient";
import { ok, type Result } from "../api/result";
import type { InstallRunView, RegistryView, SurfaceBuildView, SurfacesView, SurfaceView, ToolchainView } from "../api/views";
import { isDesktop, openDialog } from "../platform/adapter";
import { installRoot, targetOfFolder, targetStage, type InstallTarget } from "./targets";

export type SurfacesBusy = null | "installing" | "building" | "removing" | "deleting" | `tool:${string}`;

export type SurfacesState = {
  installed: SurfacesView | null;
  index: RegistryView | null;
  toolchain: ToolchainView | null;
  target: InstallTarget | null;
  build: SurfaceBuildView | null;
  failedBuild: SurfaceBuildView | null;
  busy: SurfacesBusy;
  error: string | null;
  notice: string | null;
  repoText: string;
  toolRun: InstallRunView | null;
  toolError: string | null;
};

const initialState = (): SurfacesState => ({
  installed: null,
  index: null,
  toolchain: null,
  target: null,
  build: null,
  failedBuild: null,
  busy: null,
  error: null,
  notice: null,
  repoText: "",
  toolRun: null,
  toolError: null,
});

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export type SurfacesController = ReturnType<typeof createSurfacesController>;

export function createSurfacesController() {
  const store = createStore<SurfacesState>(initialState);
  const { getState: get, setState: set } = store;
  let alive = false;
  let stop: () => void = () => {};

  // Each reader keeps what it read only while the page is open.
  async function read<T>(command: () => Promise<Result<T>>, keep: (view: T) => void): Promise<void> {
    const view = await command();
    if (!alive) return;
    if (view.ok) keep(view.value);
    else set({ error: view.error });
  }
  const loadInstalled = () => read(commandClient.surfaces_list, (installed) => set({ installed, error: null }));
  const loadIndex = () => read(commandClient.surface_registry_list, (index) => set({ index }));
  const loadToolchain = () => read(commandClient.surface_toolchain, (toolchain) => set({ toolchain }));
  function loadAll(): void {
    set({ installed: null });
    void loadInstalled();
    void loadIndex();
    void loadToolchain();
  }

  function start(): void {
    alive = true;
    loadAll();
    stop = isDesktop() ? onBackendEvent("surfaces://changed", () => void loadInstalled()) : () => {};
  }
  function dispose(): void {
    alive = false;
    stop();
  }

  function choose(target: InstallTarget): void {
    set({ error: null, notice: null, failedBuild: null, build: null, target });
  }
  const clearTarget = () => set({ target: null, build: null, failedBuild: null });

  async function chooseFolder(): Promise<void> {
    if (!isDesktop()) return;
    let chosen;
    try {
      chosen = await openDialog({ title: "Choose the surface folder (it must contain surface.json)", directory: true, multiple: false });
    } catch (failure) {
      set({ error: failureText(failure) });
      return;
    }
    if (typeof chosen === "string") choose(targetOfFolder(chosen));
  }

  // A named repo is cloned into the workbench first; the build runs in the folder either way.
  async function runBuild(start: InstallTarget): Promise<void> {
    set({ busy: "building", error: null, failedBuild: null });
    const built = await build(start);
    if (!built.ok) set({ error: built.error });
    set({ busy: null });
  }

  async function build(start: InstallTarget): Promise<Result<void>> {
    let current = start;
    if (current.origin !== "local" && !current.workbench) {
      const clone = await commandClient.surface_clone(current.url ?? "", current.refName ?? "", current.folderName);
      if (!clone.ok) return clone;
      current = {
        ...current,
        workbench: clone.value.folder,
        commit: clone.value.head ?? current.commit,
        folderName: clone.value.repo.split("/").at(-1) ?? current.folderName,
      };
      set({ target: current });
    }
    const view = await commandClient.surface_build(current.localFolder ?? current.workbench ?? "");
    if (!view.ok) return view;
    set({ target: current, build: view.value, ...(view.value.ok ? {} : { failedBuild: view.value }) });
    return ok();
  }

  async function runInstall(root: string): Promise<void> {
    set({ busy: "installing", error: null });
    const installed = await commandClient.surface_install(root);
    if (installed.ok) {
      const view = installed.value;
      const title = view.contributes[0]?.title ?? view.name;
      set({
        notice: `Installed ${view.name} v${view.version} from ${view.origin.description}. Its manifest asks for the “${title}” place in the window.`,
        target: null,
        build: null,
      });
      void loadInstalled();
    } else set({ error: installed.error });
    set({ busy: null });
  }

  // The consent panel's one button: build first, install once the build is there.
  function confirm(): void {
    const { target, build } = get();
    if (!target) return;
    void (targetStage(target, build) === "build" ? runBuild(target) : runInstall(installRoot(target, build)));
  }

  // Answers the row's own error line: the failure text, or null.
  async function runRowAction(word: SurfacesBusy, action: () => Promise<Result<string>>): Promise<string | null> {
    set({ busy: word, error: null });
    const done = await action();
    set({ busy: null, ...(done.ok ? { notice: done.value } : { error: done.error }) });
    if (!done.ok) return done.error;
    void loadInstalled();
    return null;
  }
  const removeSurface = (surface: SurfaceView) =>
    runRowAction("removing", async () => {
      const removed = await commandClient.surface_uninstall(surface.surface_id);
      return removed.ok ? ok(`Removed ${surface.name}. Its source is still on this machine.`) : removed;
    });
  const deleteWorkbench = (surface: SurfaceView, typed: string) =>
    runRowAction("deleting", async () => {
      const view = await commandClient.surface_remove_workbench(surface.surface_id, typed);
      return view.ok ? ok(`${view.value.removed ? "Deleted" : "Nothing to delete:"} ${view.value.folder} — ${view.value.note}`) : view;
    });

  async function installTool(tool: string, allowElevation: boolean): Promise<void> {
    set({ busy: `tool:${tool}`, toolRun: null, toolError: null });
    const run = await commandClient.surface_toolchain_install(tool, allowElevation);
    if (run.ok) {
      set({ toolRun: run.value });
      void loadToolchain();
    } else set({ toolError: run.error });
    set({ busy: null });
  }

  return {
    store,
    start,
    dispose,
    loadAll,
    loadIndex,
    loadToolchain,
    choose,
    clearTarget,
    chooseFolder,
    runBuild,
    confirm,
    removeSurface,
    deleteWorkbench,
    installTool,
    setRepoText: (repoText: string) => set({ repoText }),
  };
}
