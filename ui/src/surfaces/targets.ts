// What the surfaces page is about to build or install (an `InstallTarget`), built from an index
// entry, a typed repository address, a folder or an installed surface; its stage, and the consent
// panel's summary. Pure, so the page's decisions are tested as tables.
import type { RegistrySurfaceView, RegistryView, SurfaceBuildView, SurfaceView } from "../api/views";

// The one address root GitHub repositories are accepted on (the desktop program's constant too).
export const GITHUB_WEB_ROOT = "https://github.com/";
export const EXAMPLE_REPO_ADDRESS = `${GITHUB_WEB_ROOT}owner/repo`;

export type TargetOrigin = "official" | "community" | "local";

export type InstallTarget = {
  origin: TargetOrigin;
  surfaceId: string | null;
  name: string | null;
  version: string | null;
  repo: string | null;
  url: string | null;
  refName: string | null;
  commit: string | null;
  doors: string[];
  localFolder: string | null;
  folderName: string | null;
  workbench: string | null;
};

const EMPTY: Omit<InstallTarget, "origin"> = {
  surfaceId: null,
  name: null,
  version: null,
  repo: null,
  url: null,
  refName: null,
  commit: null,
  doors: [],
  localFolder: null,
  folderName: null,
  workbench: null,
};

const trailingSlashes = (text: string) => text.replace(/\/+$/, "");
const finalGit = (text: string) => text.replace(/\.git$/i, "");

// Trailing slashes go before and after ".git", so "owner/name.git/" still ends at "name".
function stripRepoTail(text: string): string {
  return trailingSlashes(finalGit(trailingSlashes(text)));
}

export function normalisedAddress(text: string): string {
  return stripRepoTail(text.trim()).toLowerCase();
}

export function targetOfEntry(entry: RegistrySurfaceView): InstallTarget {
  return {
    ...EMPTY,
    origin: "official",
    surfaceId: entry.id,
    name: entry.name,
    repo: entry.repo,
    url: entry.url,
    refName: entry.ref_name,
    doors: [...entry.doors],
    folderName: entry.id,
  };
}

export function targetOfAddress(typed: string, index: RegistryView | null): InstallTarget {
  const wanted = normalisedAddress(typed);
  const entry = index?.surfaces.find((e) => normalisedAddress(e.url) === wanted);
  if (entry) return targetOfEntry(entry);
  const address = stripRepoTail(typed.trim().replace(/^https?:\/\/github\.com\//i, ""));
  const pieces = address.split("/").filter(Boolean);
  return {
    ...EMPTY,
    origin: "community",
    name: address || null,
    repo: address || null,
    url: typed.trim(),
    folderName: pieces.at(-1) ?? "surface",
  };
}

export function targetOfFolder(folder: string): InstallTarget {
  const localFolder = folder.trim().replace(/[/\\]+$/, "");
  const name = localFolder.split(/[/\\]/).filter(Boolean).at(-1) ?? "surface";
  return { ...EMPTY, origin: "local", localFolder, name, folderName: name };
}

// Official only when the installed copy came from the entry's own repository under the entry's
// id: a community repo or a folder whose manifest reuses an index id is not official.
export function isOfficial(view: SurfaceView, index: RegistryView | null): boolean {
  const { origin } = view;
  if (origin.kind !== "git" || !origin.repo || !index) return false;
  const repo = origin.repo.toLowerCase();
  return index.surfaces.some((e) => e.id === view.surface_id && e.repo.toLowerCase() === repo);
}

export function targetOfInstalled(view: SurfaceView, index: RegistryView | null): InstallTarget {
  const { origin } = view;
  return {
    ...EMPTY,
    origin: isOfficial(view, index) ? "official" : origin.kind === "git" ? "community" : "local",
    surfaceId: view.surface_id,
    name: view.name,
    version: view.version,
    repo: origin.repo,
    commit: origin.commit,
    url: origin.repo ? `${GITHUB_WEB_ROOT}${origin.repo}` : null,
    workbench: origin.workbench,
    folderName: view.surface_id,
  };
}

export type Stage = "build" | "install";

export function targetStage(target: InstallTarget, build: SurfaceBuildView | null): Stage {
  return target.origin === "local" || build?.ok ? "install" : "build";
}

export type ConsentSummary = {
  origin: TargetOrigin;
  surfaceId: string | null;
  name: string | null;
  version: string | null;
  repo: string | null;
  commit: string | null;
  refName: string | null;
  doors: string[];
  workbench: string | null;
  files: number | null;
  programs: string[];
  bundleRoot: string;
};

export function consentSummary(target: InstallTarget, build: SurfaceBuildView | null): ConsentSummary {
  const from = build ?? target;
  return {
    origin: target.origin,
    surfaceId: build ? build.surface_id : target.surfaceId,
    name: from.name,
    version: from.version,
    repo: target.repo,
    commit: target.commit,
    refName: target.refName,
    doors: target.doors,
    workbench: target.workbench,
    files: build ? build.files : null,
    programs: build ? build.programs.map(String) : [],
    bundleRoot: build?.bundle_root ?? target.localFolder ?? (target.workbench ? `${target.workbench}/dist` : ""),
  };
}

// The folder the consent panel's install button installs.
export function installRoot(target: InstallTarget, build: SurfaceBuildView | null): string {
  return build?.bundle_root ?? target.localFolder ?? "";
}

function text(value: string | null | undefined): string {
  return (value ?? "").trim();
}

export function summaryName(s: ConsentSummary): string {
  return text(s.name) || text(s.surfaceId) || "this surface";
}

export function shortCommit(commit: string | null): string {
  const c = text(commit);
  return c ? c.slice(0, 12) : "an unknown commit";
}

export function fromLine(s: ConsentSummary): string {
  if (s.origin === "local") return "a folder on this machine";
  const ref = text(s.refName);
  return `${text(s.repo) || "an unnamed repo"}${ref ? ` (${ref})` : ""} at ${shortCommit(s.commit)}`;
}

export function consentRows(s: ConsentSummary, stage: Stage): [string, string][] {
  const version = text(s.version);
  const surface = `${text(s.name) || text(s.surfaceId) || "unnamed"}${version ? ` v${version}` : ""}`;
  const provenance = { official: "Official — in the curated index", community: "Community — a repo you named", local: "Your own folder" }[s.origin];
  let build: string;
  if (stage === "install" && s.files !== null) build = `${s.files} ${s.files === 1 ? "file" : "files"} in the bundle it produced`;
  else if (s.origin === "local") build = `not built here — installing the files you already have in ${s.bundleRoot}`;
  else build = `Vellumo builds the repo in ${s.bundleRoot} and counts what comes out`;
  let binaries: string;
  if (stage === "build") binaries = "counted from the built manifest before anything is installed";
  else if (!s.programs.length) binaries = "none — a page with no program";
  else binaries = `${s.programs.length}: ${s.programs.join(", ")}`;
  const reaches = !s.doors.length
    ? "no host door is named for it"
    : `${s.doors.length === 1 ? "1 host door" : `${s.doors.length} host doors`}: ${s.doors.join(", ")}`;
  return [
    ["Surface", surface],
    ["From", fromLine(s)],
    ["Provenance", provenance],
    ["Build", build],
    ["Binaries", binaries],
    ["Reaches", reaches],
  ];
}

export const PROVENANCE_SENTENCES: Record<TargetOrigin, string> = {
  official: "It is listed in the curated index, which is the one place the word official comes from.",
  community: "It is not in the curated index: a repo you named yourself, and nobody vouched for it but you.",
  local: "It is a folder already on this machine, and installing copies it into Vellumo's own directory.",
};

export function doorCount(count: number): string {
  return count === 0 ? "names no host door" : count === 1 ? "names 1 host door" : `names ${count} host doors`;
}
