// Views the surfaces tests build on.
import type { RegistryView, SurfaceBuildView, SurfaceView } from "../api/views";

export function surfaceView(id: string, changes: Partial<SurfaceView> = {}): SurfaceView {
  return {
    surface_id: id,
    name: id,
    version: "1.0.0",
    install_dir: `/data/surfaces/${id}`,
    entry: "index.html",
    contributes: [{ slot: "tab", title: `${id} tab`, icon: "terminal" }],
    has_backend: false,
    methods: [],
    installed_at: 1765800000,
    origin: { kind: "local", repo: null, commit: null, workbench: null, dirty: false, description: `a folder on this machine (/src/${id})` },
    ...changes,
  };
}

export function gitOrigin(repo: string, changes: Partial<SurfaceView["origin"]> = {}): SurfaceView["origin"] {
  return { kind: "git", repo, commit: "0123456789abcdef0123", workbench: `/home/me/vellumo-surfaces/${repo.split("/")[1]}`, dirty: false, description: `https://github.com/${repo}`, ...changes };
}

export const INDEX: RegistryView = {
  source: "network",
  cached: false,
  cached_at: null,
  note: "",
  fetch_error: null,
  index_url: "https://example.invalid/index.json",
  doors: ["tool.file", "backend.call"],
  surfaces: [
    {
      id: "notes",
      name: "Notes",
      repo: "vellumo/notes",
      url: "https://github.com/vellumo/notes",
      ref_name: "v2",
      description: "Plain notes.",
      doors: ["tool.file", "backend.call"],
    },
  ],
};

export function buildView(changes: Partial<SurfaceBuildView> = {}): SurfaceBuildView {
  return {
    folder: "/home/me/vellumo-surfaces/notes",
    bundle_root: "/home/me/vellumo-surfaces/notes/dist",
    log_path: "/data/logs/surface-builds/notes.log",
    ok: true,
    failed_step: null,
    steps: [{ step: "install", ok: true, detail: "bun install" }],
    surface_id: "notes",
    name: "Notes",
    version: "2.1.0",
    entry: "index.html",
    programs: [],
    files: 1,
    install_with: null,
    ...changes,
  };
}
