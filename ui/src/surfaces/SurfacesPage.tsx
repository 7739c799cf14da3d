// The surfaces page: installed surfaces, the curated index, the toolchain, and the three ways to
// install (index entry, named repo, folder), each through the consent panel. Nothing is built
// before the person confirms the build, and nothing installed before they confirm the install.
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { commandClient, onBackendEvent } from "../api/commandClient";
import type { InstallRunView, RegistryView, SurfaceBuildView, SurfacesView, ToolchainView } from "../api/views";
import { isDesktop, openDialog } from "../platform/adapter";
import { BuildFailurePanel } from "./BuildFailurePanel";
import { InstallConsentPanel } from "./InstallConsentPanel";
import { InstalledSurfaceRow } from "./InstalledSurfaceRow";
import { OfficialSurfaces } from "./OfficialSurfaces";
import {
  consentSummary,
  EXAMPLE_REPO_ADDRESS,
  installRoot,
  isOfficial,
  targetOfAddress,
  targetOfFolder,
  targetOfInstalled,
  targetStage,
  type InstallTarget,
} from "./targets";
import { NEEDS_DESKTOP } from "./toolchainTexts";
import { ToolchainPanel } from "./ToolchainPanel";
import { buttonClass, Danger, primaryClass } from "./ui";

type Busy = null | "installing" | "building" | "removing" | "deleting" | `tool:${string}`;

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export function SurfacesPage() {
  const [installed, setInstalled] = useState<SurfacesView | null>(null);
  const [index, setIndex] = useState<RegistryView | null>(null);
  const [toolchain, setToolchain] = useState<ToolchainView | null>(null);
  const [target, setTarget] = useState<InstallTarget | null>(null);
  const [build, setBuild] = useState<SurfaceBuildView | null>(null);
  const [failedBuild, setFailedBuild] = useState<SurfaceBuildView | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [repoText, setRepoText] = useState("");
  const [toolRun, setToolRun] = useState<InstallRunView | null>(null);
  const [toolError, setToolError] = useState<string | null>(null);
  const alive = useRef(true);

  const loadInstalled = useCallback(async () => {
    try {
      const view = await commandClient.surfaces_list();
      if (!alive.current) return;
      setInstalled(view);
      setError(null);
    } catch (failure) {
      if (alive.current) setError(failureText(failure));
    }
  }, []);
  const loadIndex = useCallback(async () => {
    try {
      const view = await commandClient.surface_registry_list();
      if (alive.current) setIndex(view);
    } catch (failure) {
      if (alive.current) setError(failureText(failure));
    }
  }, []);
  const loadToolchain = useCallback(async () => {
    try {
      const view = await commandClient.surface_toolchain();
      if (alive.current) setToolchain(view);
    } catch (failure) {
      if (alive.current) setError(failureText(failure));
    }
  }, []);
  const loadAll = useCallback(() => {
    setInstalled(null);
    void loadInstalled();
    void loadIndex();
    void loadToolchain();
  }, [loadInstalled, loadIndex, loadToolchain]);

  useEffect(() => {
    alive.current = true;
    loadAll();
    const stop = isDesktop() ? onBackendEvent("surfaces://changed", () => void loadInstalled()) : () => {};
    return () => {
      alive.current = false;
      stop();
    };
  }, [loadAll, loadInstalled]);

  const choose = (next: InstallTarget) => {
    setError(null);
    setNotice(null);
    setFailedBuild(null);
    setBuild(null);
    setTarget(next);
  };
  const clearTarget = () => {
    setTarget(null);
    setBuild(null);
    setFailedBuild(null);
  };

  const chooseFolder = async () => {
    if (!isDesktop()) return;
    let chosen;
    try {
      chosen = await openDialog({ title: "Choose the surface folder (it must contain surface.json)", directory: true, multiple: false });
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    if (typeof chosen === "string") choose(targetOfFolder(chosen));
  };

  const runBuild = async (start: InstallTarget) => {
    setBusy("building");
    setError(null);
    setFailedBuild(null);
    let current = start;
    try {
      if (current.origin !== "local" && !current.workbench) {
        const clone = await commandClient.surface_clone(current.url ?? "", current.refName ?? "", current.folderName);
        current = {
          ...current,
          workbench: clone.folder,
          commit: clone.head ?? current.commit,
          folderName: clone.repo.split("/").at(-1) ?? current.folderName,
        };
        setTarget(current);
      }
      const view = await commandClient.surface_build(current.localFolder ?? current.workbench ?? "");
      setTarget(current);
      setBuild(view);
      if (!view.ok) setFailedBuild(view);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(null);
    }
  };

  const runInstall = async (root: string) => {
    setBusy("installing");
    setError(null);
    try {
      const view = await commandClient.surface_install(root);
      const title = view.contributes[0]?.title ?? view.name;
      setNotice(
        `Installed ${view.name} v${view.version} from ${view.origin.description}. Its manifest asks for the “${title}” place in the window.`,
      );
      setTarget(null);
      setBuild(null);
      void loadInstalled();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(null);
    }
  };

  const runRowAction = async (word: Busy, action: () => Promise<string>): Promise<string | null> => {
    setBusy(word);
    setError(null);
    try {
      setNotice(await action());
      void loadInstalled();
      return null;
    } catch (failure) {
      const text = failureText(failure);
      setError(text);
      return text;
    } finally {
      setBusy(null);
    }
  };

  const installTool = async (tool: string, allowElevation: boolean) => {
    setBusy(`tool:${tool}`);
    setToolRun(null);
    setToolError(null);
    try {
      setToolRun(await commandClient.surface_toolchain_install(tool, allowElevation));
      void loadToolchain();
    } catch (failure) {
      setToolError(failureText(failure));
    } finally {
      setBusy(null);
    }
  };

  if (!installed && error) return <Danger>The surface registry could not be read: {error}</Danger>;

  const stage = target ? targetStage(target, build) : "build";
  const actionBusy = busy !== null;
  const runningTool = busy?.startsWith("tool:") ? busy.slice(5) : null;

  return (
    <div className="flex flex-col gap-6 pb-10">
      <section className="flex flex-col gap-2">
        <h2 className="text-[15px] font-semibold text-fg">Installed surfaces</h2>
        <p className="text-fg-muted">
          A surface is a screen inside Vellumo, contributed by a bundle you install from this machine. It shows things and drives local
          tools, and every power it holds comes from the manifest you installed. The host resolves that manifest and hands the surface
          the result, so a surface never reaches into Vellumo for anything more.
        </p>
        {installed?.trust && <p className="rounded-md border border-border-strong bg-panel px-3 py-2 text-fg-muted">{installed.trust}</p>}
        {installed?.install_dir && (
          <p className="text-[12px] text-fg-muted">installed copies live in {installed.install_dir} — never inside your project folders</p>
        )}
      </section>
      {notice && <p role="status" className="text-accent-lime select-text">{notice}</p>}
      {error && !target && <Danger>{error}</Danger>}
      {toolchain && (
        <ToolchainPanel
          view={toolchain}
          running={runningTool}
          run={toolRun}
          error={toolError}
          install={(tool, elevation) => void installTool(tool, elevation)}
          checkAgain={() => void loadToolchain()}
        />
      )}
      {target && !failedBuild && (
        <InstallConsentPanel
          summary={consentSummary(target, build)}
          stage={stage}
          busy={actionBusy}
          error={error}
          confirm={() => void (stage === "build" ? runBuild(target) : runInstall(installRoot(target, build)))}
          cancel={clearTarget}
        />
      )}
      {target && failedBuild && (
        <BuildFailurePanel
          failedStep={failedBuild.failed_step}
          steps={failedBuild.steps}
          logPath={failedBuild.log_path}
          busy={actionBusy}
          retry={() => void runBuild(target)}
          stop={clearTarget}
        />
      )}
      <OfficialSurfaces index={index} installedIds={installed?.surfaces.map((s) => s.surface_id) ?? []} busy={actionBusy} install={choose} refresh={() => void loadIndex()} />
      {isDesktop() ? (
        <section className="flex flex-col gap-2">
          <h2 className="text-[15px] font-semibold text-fg">Install from a GitHub repo you name</h2>
          <p className="text-fg-muted">
            One public repo is one surface. Vellumo clones it into your workbench folder, builds it here with the tools this machine has,
            and installs the result only after you press the button. A repo that is not in the index installs as community.
          </p>
          <div className="flex gap-2">
            <input
              aria-label="GitHub repo URL"
              placeholder={EXAMPLE_REPO_ADDRESS}
              value={repoText}
              onChange={(e) => setRepoText(e.target.value)}
              className="min-w-0 flex-1 rounded-md border border-border-strong bg-base px-2 py-1 font-mono text-fg"
            />
            <button
              type="button"
              className={primaryClass}
              disabled={actionBusy || !repoText.trim()}
              onClick={() => choose(targetOfAddress(repoText, index))}
            >
              Prepare the build
            </button>
          </div>
          <div className="flex gap-2">
            <button type="button" className={buttonClass} disabled={actionBusy} onClick={() => void chooseFolder()}>
              ...or install a folder on this machine
            </button>
            <button type="button" className={buttonClass} disabled={actionBusy} onClick={loadAll}>
              <RefreshCw size={14} className={actionBusy ? "animate-spin" : ""} />
              Read everything again
            </button>
          </div>
          <p className="text-[12px] text-fg-muted">
            A bundle folder must contain surface.json with an entry page. An unknown field, slot or icon refuses the whole bundle — nothing
            is installed halfway.
          </p>
        </section>
      ) : (
        <p className="text-fg-muted">{NEEDS_DESKTOP}</p>
      )}
      <section className="flex flex-col gap-2">
        <h2 className="text-[15px] font-semibold text-fg">On this machine</h2>
        {!installed ? (
          <p className="text-fg-muted">Reading the registry…</p>
        ) : !installed.surfaces.length ? (
          <p className="text-fg-muted">
            No surface is installed yet. Pick one from the index above, or name a repo: Vellumo clones it into your workbench, builds it
            here, and installs the built bundle once you confirm.
          </p>
        ) : (
          installed.surfaces.map((surface) => (
            <InstalledSurfaceRow
              key={surface.surface_id}
              surface={surface}
              official={isOfficial(surface, index)}
              busy={busy}
              rebuild={() => choose(targetOfInstalled(surface, index))}
              remove={() =>
                runRowAction("removing", async () => {
                  await commandClient.surface_uninstall(surface.surface_id);
                  return `Removed ${surface.name}. Its source is still on this machine.`;
                })
              }
              deleteWorkbench={(typed) =>
                runRowAction("deleting", async () => {
                  const view = await commandClient.surface_remove_workbench(surface.surface_id, typed);
                  return `${view.removed ? "Deleted" : "Nothing to delete:"} ${view.folder} — ${view.note}`;
                })
              }
            />
          ))
        )}
      </section>
    </div>
  );
}
