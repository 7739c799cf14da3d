// `commandClient`: one wrapper per desktop command the page calls, and the event subscriptions.
// Inside the desktop program a wrapper sends its camelCase argument object and hands back the
// answer; in browser preview it answers a placeholder, emulates in memory, or fails with the
// sentence that the feature needs the desktop program. Desktop failures reject with their text.
import { emit, invoke, isDesktop, listen } from "../platform/adapter";
import { expectBool, expectList, expectRecord } from "./answers";
import {
  paletteActive,
  paletteDelete,
  paletteList,
  paletteResetBuiltin,
  paletteSave,
  paletteSetActive,
} from "./palettes";
import type {
  ChatCancelledEvent,
  ChatDeltaEvent,
  ChatDoneEvent,
  ChatFailedEvent,
  ChatMessageView,
  ChatThreadSearchHit,
  ChatThreadView,
  ChatToolEvent,
  ChatToolStartedEvent,
  ContextFileView,
  HistoryEntry,
  InstallRunView,
  LlmCatalogProviderView,
  LlmModelsView,
  LlmProviderView,
  OAuthDoneEvent,
  OAuthFailedEvent,
  PreferenceView,
  RegistryView,
  SurfaceBuildView,
  SurfaceCloneView,
  SurfacesView,
  SurfaceView,
  SurfaceWorkbenchView,
  ToolchainView,
} from "./views";

export const PROVIDER_DIALECTS = ["openai-compatible", "anthropic"] as const;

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

function fail(sentence: string): Promise<never> {
  return Promise.reject(new Error(sentence));
}

// Leaves out what the caller left out: the desktop program reads an absent key like null.
function present(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

function send(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return invoke(command, present(args));
}

const CHAT_ONLY = "chat is desktop-backend only";

export const commandClient = {
  // Chat threads and messages.
  async chat_threads_list(): Promise<ChatThreadView[]> {
    if (!isDesktop()) return [];
    return expectList("chat_threads_list", await send("chat_threads_list"), "thread_id");
  },
  async chat_threads_search(query: string): Promise<ChatThreadSearchHit[]> {
    if (!isDesktop()) return [];
    return expectList("chat_threads_search", await send("chat_threads_search", { query }));
  },
  async chat_thread_pin(threadId: string, pinned: boolean): Promise<ChatThreadView> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_thread_pin", { threadId, pinned })) as ChatThreadView;
  },
  async chat_read_context_file(path: string): Promise<ContextFileView> {
    if (!isDesktop()) return fail("file context needs the desktop backend");
    return (await send("chat_read_context_file", { path })) as ContextFileView;
  },
  async chat_thread_create(title?: string): Promise<ChatThreadView> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return expectRecord("chat_thread_create", await send("chat_thread_create", { title }), "thread_id", "string");
  },
  async chat_thread_rename(threadId: string, title: string): Promise<boolean> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_thread_rename", { threadId, title })) as boolean;
  },
  async chat_thread_delete(threadId: string): Promise<boolean> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_thread_delete", { threadId })) as boolean;
  },
  async chat_thread_messages(threadId: string): Promise<ChatMessageView[]> {
    if (!isDesktop()) return [];
    return expectList("chat_thread_messages", await send("chat_thread_messages", { threadId }));
  },
  async chat_thread_update(update: {
    threadId: string;
    title?: string | null;
    styleId: string;
    systemPrompt: string;
    providerId?: string | null;
    pinned: boolean;
  }): Promise<ChatThreadView> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_thread_update", { ...update, title: update.title ?? null })) as ChatThreadView;
  },
  async chat_message_append(threadId: string, role: string, content: string): Promise<ChatMessageView> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_message_append", { threadId, role, content })) as ChatMessageView;
  },
  async chat_messages_truncate(threadId: string, keepSeq: number): Promise<number> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_messages_truncate", { threadId, keepSeq })) as number;
  },
  async chat_thread_export(threadId: string, path: string): Promise<string> {
    if (!isDesktop()) return fail(CHAT_ONLY);
    return (await send("chat_thread_export", { threadId, path })) as string;
  },
  async session_report(surfaces: string[], active: string | null): Promise<void> {
    if (!isDesktop()) return;
    await send("session_report", { surfaces, active });
  },

  // Model providers.
  async llm_catalog_list(): Promise<LlmCatalogProviderView[]> {
    if (!isDesktop()) return [];
    return expectList("llm_catalog_list", await send("llm_catalog_list"), "id");
  },
  async llm_providers_list(): Promise<LlmProviderView[]> {
    if (!isDesktop()) return previewSlots.map((slot) => ({ ...slot }));
    return expectList("llm_providers_list", await send("llm_providers_list"), "provider_id");
  },
  async llm_provider_configure(providerId: string, model: string, authMethod: string): Promise<LlmProviderView> {
    if (!isDesktop()) return fail("the provider catalog is desktop-backend only");
    const answer = await send("llm_provider_configure", { providerId, model, authMethod });
    return expectRecord("llm_provider_configure", answer, "provider_id", "string");
  },
  async llm_provider_set_model(providerId: string, model: string): Promise<LlmProviderView> {
    if (!isDesktop()) {
      const slot = previewSlots.find((s) => s.provider_id === providerId);
      if (!slot) return fail("provider is not configured in this browser preview");
      slot.model = model;
      return { ...slot };
    }
    return expectRecord("llm_provider_set_model", await send("llm_provider_set_model", { providerId, model }), "provider_id", "string");
  },
  async llm_provider_save(providerId: string, kind: string, baseUrl: string, model: string): Promise<LlmProviderView> {
    if (!isDesktop()) {
      const slot = previewProvider(providerId, kind, baseUrl, model);
      previewSlots = [...previewSlots.filter((s) => s.provider_id !== providerId), slot];
      return { ...slot };
    }
    const answer = await send("llm_provider_save", { providerId, kind, baseUrl, model });
    return expectRecord("llm_provider_save", answer, "provider_id", "string");
  },
  async llm_provider_remove(providerId: string): Promise<boolean> {
    if (!isDesktop()) {
      const before = previewSlots.length;
      previewSlots = previewSlots.filter((s) => s.provider_id !== providerId);
      return previewSlots.length < before;
    }
    return expectBool("llm_provider_remove", await send("llm_provider_remove", { providerId }));
  },
  async llm_key_set(providerId: string, key: string): Promise<void> {
    if (!isDesktop()) {
      markPreviewCredential(providerId, true);
      return;
    }
    await send("llm_key_set", { providerId, key });
  },
  async llm_key_clear(providerId: string): Promise<boolean> {
    if (!isDesktop()) {
      markPreviewCredential(providerId, false);
      return true;
    }
    return expectBool("llm_key_clear", await send("llm_key_clear", { providerId }));
  },
  async llm_sign_out(providerId: string): Promise<boolean> {
    if (!isDesktop()) {
      markPreviewCredential(providerId, false);
      return true;
    }
    return expectBool("llm_sign_out", await send("llm_sign_out", { providerId }));
  },
  async llm_models_list(providerId: string): Promise<LlmModelsView> {
    if (!isDesktop()) return previewModels(providerId);
    return expectRecord("llm_models_list", await send("llm_models_list", { providerId }), "models", "list");
  },
  async llm_models_refresh(providerId: string): Promise<LlmModelsView> {
    if (!isDesktop()) return previewModels(providerId);
    return expectRecord("llm_models_refresh", await send("llm_models_refresh", { providerId }), "models", "list");
  },
  async llm_oauth_sign_in(providerId: string): Promise<void> {
    if (!isDesktop()) return fail("no provider in the browser preview declares an account sign-in flow");
    await send("llm_oauth_sign_in", { providerId });
  },
  async llm_oauth_cancel(providerId: string): Promise<boolean> {
    if (!isDesktop()) return false;
    return (await send("llm_oauth_cancel", { providerId })) as boolean;
  },
  async llm_chat_stream(request: {
    requestId: string;
    providerId: string;
    threadId: string;
    system?: string | null;
    messages: HistoryEntry[];
  }): Promise<void> {
    if (!isDesktop()) return fail("chat needs the desktop backend — the browser has no model");
    await send("llm_chat_stream", { ...request, system: request.system ?? null });
  },
  async llm_chat_cancel(requestId: string): Promise<boolean> {
    if (!isDesktop()) return fail("chat needs the desktop backend — there is no stream to stop");
    return (await send("llm_chat_cancel", { requestId })) as boolean;
  },

  // Surfaces.
  async surfaces_list(): Promise<SurfacesView> {
    if (!isDesktop()) return { ...PREVIEW_SURFACES, surfaces: [] };
    return expectRecord("surfaces_list", await send("surfaces_list"), "surfaces", "list");
  },
  async surface_install(bundleRoot: string): Promise<SurfaceView> {
    if (!isDesktop()) return fail("installing a surface needs the desktop backend");
    return (await send("surface_install", { bundleRoot })) as SurfaceView;
  },
  async surface_uninstall(surfaceId: string): Promise<boolean> {
    if (!isDesktop()) return fail("removing a surface needs the desktop backend");
    return (await send("surface_uninstall", { surfaceId })) as boolean;
  },
  async surface_backend_call(surfaceId: string, request: unknown): Promise<unknown> {
    if (!isDesktop()) return fail("a surface backend needs the desktop backend");
    return send("surface_backend_call", { surfaceId, request });
  },
  async surface_registry_list(): Promise<RegistryView> {
    if (!isDesktop()) return { ...PREVIEW_REGISTRY, doors: [], surfaces: [] };
    return expectRecord("surface_registry_list", await send("surface_registry_list"), "surfaces", "list");
  },
  async surface_toolchain(): Promise<ToolchainView> {
    if (!isDesktop()) return { ...PREVIEW_TOOLCHAIN, missing: [], tools: [] };
    return expectRecord("surface_toolchain", await send("surface_toolchain"), "tools", "list");
  },
  async surface_toolchain_install(tool: string, allowElevation: boolean): Promise<InstallRunView> {
    if (!isDesktop()) return fail("installing a toolchain needs the desktop backend");
    return (await send("surface_toolchain_install", { tool, allowElevation })) as InstallRunView;
  },
  async surface_clone(url: string, refName?: string | null, name?: string | null): Promise<SurfaceCloneView> {
    if (!isDesktop()) return fail("cloning a surface needs the desktop backend");
    return (await send("surface_clone", { url, refName, name })) as SurfaceCloneView;
  },
  async surface_build(folder: string): Promise<SurfaceBuildView> {
    if (!isDesktop()) return fail("building a surface needs the desktop backend");
    return (await send("surface_build", { folder })) as SurfaceBuildView;
  },
  async surface_remove_workbench(surfaceId: string, confirmation: string): Promise<SurfaceWorkbenchView> {
    if (!isDesktop()) return fail("deleting a workbench needs the desktop backend");
    return (await send("surface_remove_workbench", { surfaceId, confirmation })) as SurfaceWorkbenchView;
  },

  // Windows and links.
  async settings_window_open(destination: string): Promise<void> {
    if (!isDesktop()) return;
    await send("settings_window_open", { destination });
  },
  async open_external_url(url: string): Promise<void> {
    if (!isDesktop()) {
      if (typeof window !== "undefined") window.open(url, "_blank", "noopener,noreferrer");
      return;
    }
    await send("open_external_url", { url });
  },

  // Preferences.
  async preference_list(): Promise<PreferenceView[]> {
    if (!isDesktop()) return [];
    return expectList("preference_list", await send("preference_list"), "key");
  },
  // No preview branch: outside the desktop program the missing bridge itself fails the call.
  async preference_set(key: string, value: string, source = "human"): Promise<PreferenceView> {
    return (await send("preference_set", { key, value, source })) as PreferenceView;
  },
  async preference_delete(key: string): Promise<boolean> {
    if (!isDesktop()) return false;
    return expectBool("preference_delete", await send("preference_delete", { key }));
  },

  // Palettes: their preview branches work on the built-in palette (api/palettes).
  palette_list: paletteList,
  palette_active: paletteActive,
  palette_save: paletteSave,
  palette_set_active: paletteSetActive,
  palette_delete: paletteDelete,
  palette_reset_builtin: paletteResetBuiltin,
};

// Subscribes to one desktop event; the handler gets the payload only. An unsubscribe that comes
// before the listening is established still takes effect once it is.
export function onBackendEvent<T>(event: string, handler: (payload: T) => void): () => void {
  if (!isDesktop()) return () => {};
  let unlisten: (() => void) | undefined;
  let cancelled = false;
  listen(event, (payload) => handler(payload as T)).then(
    (stop) => {
      if (cancelled) swallow(stop);
      else unlisten = stop;
    },
    () => {},
  );
  return () => {
    cancelled = true;
    if (unlisten) swallow(unlisten);
  };
}

function swallow(stop: () => void): void {
  try {
    stop();
  } catch {
    // unsubscribing ignores failures
  }
}

export const onChatDelta = (h: (p: ChatDeltaEvent) => void) => onBackendEvent("chat://delta", h);
export const onChatDone = (h: (p: ChatDoneEvent) => void) => onBackendEvent("chat://done", h);
export const onChatFailed = (h: (p: ChatFailedEvent) => void) => onBackendEvent("chat://failed", h);
export const onChatCancelled = (h: (p: ChatCancelledEvent) => void) => onBackendEvent("chat://cancelled", h);
export const onChatTool = (h: (p: ChatToolEvent) => void) => onBackendEvent("chat://tool", h);
export const onChatToolStarted = (h: (p: ChatToolStartedEvent) => void) => onBackendEvent("chat://tool-started", h);
export const onOAuthDone = (h: (p: OAuthDoneEvent) => void) => onBackendEvent("llm://oauth-done", h);
export const onOAuthFailed = (h: (p: OAuthFailedEvent) => void) => onBackendEvent("llm://oauth-failed", h);

// The page's one broadcast: every window reloads its providers.
export async function broadcastProvidersChanged(): Promise<void> {
  if (!isDesktop()) return;
  try {
    await emit("chat://providers-changed", null);
  } catch {
    // the other windows pick the change up at their next load
  }
}
