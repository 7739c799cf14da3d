// The surfaces page: installed surfaces, the curated index, the toolchain, and the three ways to
// install (index entry, named repo, folder), each through the consent panel. Nothing is built
// before the person confirms the build, and nothing installed before they confirm the install.
// Its state and operations live in surfacesController; this lays them out.
import { RefreshCw } from "lucide-react";
import { useStore } from "zustand";
import { isDesktop } from "../platform/adapter";
import { usePageController } from "../lib/usePageController";
import { BuildFailurePanel } from "./BuildFailurePanel";
import { InstallConsentPanel } from "./InstallConsentPanel";
import { InstalledSurfaceRow } from "./InstalledSurfaceRow";
import { OfficialSurfaces } from "./OfficialSurfaces";
import { createSurfacesController } from "./surfacesController";
import { consentSummary, EXAMPLE_REPO_ADDRESS, isOfficial, targetOfAddress, targetOfInstalled, targetStage } from "./targets";
import { NEEDS_DESKTOP } from "./toolchainTexts";
import { ToolchainPanel } from "./ToolchainPanel";
import { buttonClass, Danger, primaryClass } from "./ui";

export function SurfacesPage() {
  const page = usePageController(createSurfacesController);
  const { installed, index, toolchain, target, build, failedBuild, busy, error, notice, repoText, toolRun, toolError } = useStore(page.store);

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
          install={(tool, elevation) => void page.installTool(tool, elevation)}
          checkAgain={() => void page.loadToolchain()}
        />
      )}
      {target && !failedBuild && (
        <InstallConsentPanel
          summary={consentSummary(target, build)}
          stage={stage}
          busy={actionBusy}
          error={error}
          confirm={page.confirm}
          cancel={page.clearTarget}
        />
      )}
      {target && failedBuild && (
        <BuildFailurePanel
          failedStep={failedBuild.failed_step}
          steps={failedBuild.steps}
          logPath={failedBuild.log_path}
          busy={actionBusy}
          retry={() => void page.runBuild(target)}
          stop={page.clearTarget}
        />
      )}
      <OfficialSurfaces index={index} installedIds={installed?.surfaces.map((s) => s.surface_id) ?? []} busy={actionBusy} install={page.choose} refresh={() => void page.loadIndex()} />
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
              onChange={(e) => page.setRepoText(e.target.value)}
              className="min-w-0 flex-1 rounded-md border border-border-strong bg-base px-2 py-1 font-mono text-fg"
            />
            <button
              type="button"
              className={primaryClass}
              disabled={actionBusy || !repoText.trim()}
              onClick={() => page.choose(targetOfAddress(repoText, index))}
            >
              Prepare the build
            </button>
          </div>
          <div className="flex gap-2">
            <button type="button" className={buttonClass} disabled={actionBusy} onClick={() => void page.chooseFolder()}>
              ...or install a folder on this machine
            </button>
            <button type="button" className={buttonClass} disabled={actionBusy} onClick={page.loadAll}>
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
              rebuild={() => page.choose(targetOfInstalled(surface, index))}
              remove={() => page.removeSurface(surface)}
              deleteWorkbench={(typed) => page.deleteWorkbench(surface, typed)}
            />
          ))
        )}
      </section>
    </div>
  );
}
