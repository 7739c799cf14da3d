// The records the desktop program answers with, mirrored once. Keys stay snake_case as sent;
// times are whole seconds since 1970. views.test.ts holds the records' keys to the desktop
// program's own list of them.

export type ChatThreadView = {
  thread_id: string;
  title: string;
  style_id: string;
  system_prompt: string;
  provider_id: string | null;
  pinned: boolean;
  created_at: number;
  updated_at: number;
};

export type ChatMessageView = {
  message_id: number;
  seq: number;
  role: string;
  content: string;
  meta_json: string;
  created_at: number;
};

export type ChatThreadSearchHit = { thread: ChatThreadView; snippet: string; match_count: number };

export type ContextFileView = { name: string; path: string; bytes: number; content: string };

export type PaletteTokens = Partial<Record<string, string>>;

export type PaletteView = {
  palette_id: string;
  name: string;
  tokens: PaletteTokens;
  builtin: boolean;
  active: boolean;
  created_at: number;
  updated_at: number;
};

export type PreferenceView = {
  key: string;
  value: string;
  source: string;
  created_at: number;
  updated_at: number;
};

export type LlmAuthMethodView = { kind: "api_key" | "oauth" | string; label: string; flow: string | null };

export type LlmCatalogProviderView = {
  id: string;
  label: string;
  description: string;
  dialect: string;
  base_url: string;
  docs_url: string;
  auth_methods: LlmAuthMethodView[];
  account_note: string | null;
  default_model: string;
  fallback_models: string[];
  credential_required: boolean;
  custom: boolean;
  key_storage: string;
};

export type LlmProviderView = {
  provider_id: string;
  kind: string;
  base_url: string;
  model: string;
  auth_method: string;
  auth_methods: LlmAuthMethodView[];
  account_label: string | null;
  has_credential: boolean;
  has_key: boolean;
  credential_required: boolean;
  credential_kind: "api_key" | "oauth" | null;
  label: string;
  description: string;
  docs_url: string;
  key_storage: string;
};

export type LlmModelOptionView = { id: string; label: string };

export type LlmModelsView = {
  provider_id: string;
  models: LlmModelOptionView[];
  source: "discovered" | "cache" | "fallback" | "none" | string;
  fetched_at: number | null;
  error: string | null;
  default_model: string;
  custom_allowed: boolean;
};

export type SurfaceContributionView = { slot: string; title: string; icon: string };

export type SurfaceOriginView = {
  kind: "local" | "git";
  repo: string | null;
  commit: string | null;
  workbench: string | null;
  dirty: boolean;
  description: string;
};

export type SurfaceView = {
  surface_id: string;
  name: string;
  version: string;
  install_dir: string;
  entry: string;
  contributes: SurfaceContributionView[];
  has_backend: boolean;
  methods: string[];
  installed_at: number;
  origin: SurfaceOriginView;
};

export type SurfacesView = { trust: string; install_dir: string; surfaces: SurfaceView[] };

export type RegistrySurfaceView = {
  id: string;
  name: string;
  repo: string;
  url: string;
  ref_name: string | null;
  description: string;
  doors: string[];
};

export type RegistryView = {
  source: "network" | "cache" | "missing";
  cached: boolean;
  cached_at: number | null;
  note: string;
  fetch_error: string | null;
  index_url: string;
  doors: string[];
  surfaces: RegistrySurfaceView[];
};

export type ToolView = {
  tool: string;
  ready: boolean;
  path: string | null;
  purpose: string;
  install_command: string;
  needs_elevation: boolean;
  note: string;
};

export type ToolchainView = { os: string; ready: boolean; missing: string[]; tools: ToolView[] };

export type InstallStepView = { step: string; ok: boolean; detail: string };

export type InstallRunView = {
  tool: string;
  os: string;
  command: string;
  needs_elevation: boolean;
  ok: boolean;
  ready_after: boolean;
  path_note: string | null;
  failed_step: number | null;
  log_path: string;
  steps: InstallStepView[];
};

// One logged step of a clone or a build; a clone's step repeats its detail line.
export type SurfaceStepView = { step: string; ok: boolean; detail: string };

export type SurfaceCloneView = {
  repo: string;
  url: string;
  ref_name: string | null;
  folder: string;
  action: string;
  previous_head: string | null;
  head: string | null;
  log_path: string;
  steps: SurfaceStepView[];
  build_with: unknown;
};

export type SurfaceBuildView = {
  folder: string;
  bundle_root: string;
  log_path: string;
  ok: boolean;
  failed_step: string | null;
  steps: SurfaceStepView[];
  surface_id: string | null;
  name: string | null;
  version: string | null;
  entry: string | null;
  programs: unknown[];
  files: number;
  install_with: unknown;
};

export type SurfaceWorkbenchView = { surface_id: string; folder: string; removed: boolean; note: string };

export type OAuthDoneEvent = { provider_id: string; account_label: string | null; expires_at: number | null };
export type OAuthFailedEvent = { provider_id: string; message: string };

export type ChatDeltaEvent = { request_id: string; thread_id: string; seq: number; text: string };
export type ChatDoneEvent = { request_id: string; thread_id: string; text: string };
export type ChatFailedEvent = { request_id: string; thread_id: string; message: string };
export type ChatCancelledEvent = { request_id: string; thread_id: string; text: string };
export type ChatToolEvent = {
  request_id: string;
  thread_id: string;
  tool: string;
  call_id: string;
  ok: boolean;
  summary: string;
};

// A tool call about to run; its "chat://tool" follows when it has run.
export type ChatToolStartedEvent = { request_id: string; thread_id: string; tool: string; call_id: string };

export type HistoryEntry = { role: string; content: string };
