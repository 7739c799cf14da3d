// The browser preview's stand-in for the desktop program: what each command answers when the
// page runs without the bridge. Lists are empty, provider slots live in memory for this page
// only, palettes are the built-in one, and a feature that needs the desktop program fails with
// the sentence that says so. A command it does not know fails like the missing bridge itself.
import { invoke, type CommandAdapter } from "../platform/adapter";
import { applyPalette } from "../theme/paletteStyles";
import { builtinTokens } from "../theme/tokens";
import type { LlmModelsView, LlmProviderView, PaletteTokens, PaletteView, RegistryView, SurfacesView, ToolchainView } from "./views";

// The page's own copy of the palette the desktop program ships.
export const builtinPalette: PaletteView = {
  palette_id: "vellumo",
  name: "Vellumo",
  tokens: builtinTokens,
  builtin: true,
  active: true,
  created_at: 0,
  updated_at: 0,
};

const PREVIEW_KEY_STORAGE =
  "a plain-text file with 0600 permissions when Vellumo runs on the desktop — this browser preview stores nothing";

// The preview's provider slots, in memory for this page only.
let previewSlots: LlmProviderView[] = [];

export function resetPreviewSlots(): void {
  previewSlots = [];
}

function previewProvider(providerId: string, kind: string, baseUrl: string, model: string): LlmProviderView {
  return {
    provider_id: providerId,
    kind,
    base_url: baseUrl,
    model,
    auth_method: "api_key",
    auth_methods: [{ kind: "api_key", label: "API key", flow: null }],
    account_label: null,
    has_credential: false,
    has_key: false,
    credential_required: true,
    credential_kind: null,
    label: providerId,
    description: "",
    docs_url: "",
    key_storage: PREVIEW_KEY_STORAGE,
  };
}

function markPreviewCredential(providerId: string, present: boolean): void {
  previewSlots = previewSlots.map((slot) =>
    slot.provider_id !== providerId
      ? slot
      : {
          ...slot,
          has_credential: present,
          has_key: present,
          credential_kind: present ? "api_key" : null,
          auth_method: present ? "api_key" : slot.auth_method,
          account_label: present ? slot.account_label : null,
        },
  );
}

function previewModels(providerId: string): LlmModelsView {
  return {
    provider_id: providerId,
    models: [],
    source: "none",
    fetched_at: null,
    error: null,
    default_model: "",
    custom_allowed: true,
  };
}

const PREVIEW_SURFACES: SurfacesView = { trust: "", install_dir: "", surfaces: [] };
const PREVIEW_REGISTRY: RegistryView = {
  source: "missing",
  cached: false,
  cached_at: null,
  note: "The browser has no curated index: it needs the desktop backend to reach it.",
  fetch_error: null,
  index_url: "",
  doors: [],
  surfaces: [],
};
const PREVIEW_TOOLCHAIN: ToolchainView = { os: "unknown", ready: false, missing: [], tools: [] };

const CHAT_ONLY = "chat is desktop-backend only";

function fail(sentence: string): never {
  throw new Error(sentence);
}

type Args = Record<string, unknown>;
const text = (value: unknown) => String(value ?? "");

const ANSWERS: Record<string, (args: Args) => unknown> = {
  // Chat threads and messages.
  chat_threads_list: () => [],
  chat_threads_search: () => [],
  chat_thread_pin: () => fail(CHAT_ONLY),
  chat_read_context_file: () => fail("file context needs the desktop backend"),
  chat_thread_create: () => fail(CHAT_ONLY),
  chat_thread_rename: () => fail(CHAT_ONLY),
  chat_thread_delete: () => fail(CHAT_ONLY),
  chat_thread_messages: () => [],
  chat_thread_update: () => fail(CHAT_ONLY),
  chat_message_append: () => fail(CHAT_ONLY),
  chat_messages_truncate: () => fail(CHAT_ONLY),
  chat_thread_export: () => fail(CHAT_ONLY),
  session_report: () => null,

  // Model providers.
  llm_catalog_list: () => [],
  llm_providers_list: () => previewSlots.map((slot) => ({ ...slot })),
  llm_provider_configure: () => fail("the provider catalog is desktop-backend only"),
  llm_provider_set_model: ({ providerId, model }) => {
    const slot = previewSlots.find((s) => s.provider_id === providerId);
    if (!slot) return fail("provider is not configured in this browser preview");
    slot.model = text(model);
    return { ...slot };
  },
  llm_provider_save: ({ providerId, kind, baseUrl, model }) => {
    const slot = previewProvider(text(providerId), text(kind), text(baseUrl), text(model));
    previewSlots = [...previewSlots.filter((s) => s.provider_id !== providerId), slot];
    return { ...slot };
  },
  llm_provider_remove: ({ providerId }) => {
    const before = previewSlots.length;
    previewSlots = previewSlots.filter((s) => s.provider_id !== providerId);
    return previewSlots.length < before;
  },
  llm_key_set: ({ providerId }) => {
    markPreviewCredential(text(providerId), true);
    return null;
  },
  llm_key_clear: ({ providerId }) => {
    markPreviewCredential(text(providerId), false);
    return true;
  },
  llm_sign_out: ({ providerId }) => {
    markPreviewCredential(text(providerId), false);
    return true;
  },
  llm_models_list: ({ providerId }) => previewModels(text(providerId)),
  llm_models_refresh: ({ providerId }) => previewModels(text(providerId)),
  llm_oauth_sign_in: () => fail("no provider in the browser preview declares an account sign-in flow"),
  llm_oauth_cancel: () => false,
  llm_chat_stream: () => fail("chat needs the desktop backend — the browser has no model"),
  llm_chat_cancel: () => fail("chat needs the desktop backend — there is no stream to stop"),

  // Surfaces.
  surfaces_list: () => ({ ...PREVIEW_SURFACES, surfaces: [] }),
  surface_install: () => fail("installing a surface needs the desktop backend"),
  surface_uninstall: () => fail("removing a surface needs the desktop backend"),
  surface_backend_call: () => fail("a surface backend needs the desktop backend"),
  surface_registry_list: () => ({ ...PREVIEW_REGISTRY, doors: [], surfaces: [] }),
  surface_toolchain: () => ({ ...PREVIEW_TOOLCHAIN, missing: [], tools: [] }),
  surface_toolchain_install: () => fail("installing a toolchain needs the desktop backend"),
  surface_clone: () => fail("cloning a surface needs the desktop backend"),
  surface_build: () => fail("building a surface needs the desktop backend"),
  surface_remove_workbench: () => fail("deleting a workbench needs the desktop backend"),

  // Windows and links.
  settings_window_open: () => null,
  open_external_url: ({ url }) => {
    if (typeof window !== "undefined") window.open(text(url), "_blank", "noopener,noreferrer");
    return null;
  },

  // Preferences: preference_set has no answer here, so the missing bridge itself fails it.
  preference_list: () => [],
  preference_delete: () => false,

  // Palettes: the built-in one, applied where the desktop program would announce a change.
  palette_list: () => [{ ...builtinPalette }],
  palette_active: () => ({ ...builtinPalette }),
  palette_save: ({ paletteId, name, tokens }) =>
    applyPalette({
      palette_id: text(paletteId) || "vellumo",
      name: text(name) || text(paletteId) || "Vellumo",
      tokens: { ...builtinTokens, ...(tokens as PaletteTokens) },
      builtin: false,
      active: true,
      created_at: 0,
      updated_at: 0,
    }),
  palette_set_active: () => applyPalette({ ...builtinPalette }),
  palette_delete: () => false,
  palette_reset_builtin: () => applyPalette({ ...builtinPalette }),
};

export const previewAdapter: CommandAdapter = {
  async invoke(command, args) {
    const answer = ANSWERS[command];
    return answer ? answer(args) : invoke(command, args);
  },
  // Nothing is ever announced in the preview.
  async listen() {
    return () => {};
  },
};
