// `commandClient`: one wrapper per desktop command the page calls, and the event subscriptions.
// A wrapper sends its camelCase argument object and hands back the answer, checked where a
// view's shape is relied on; failures reject with their text. What answers is chosen once
// (api/wire): the desktop program, or the browser preview's stand-in.
import { emit, isDesktop } from "../platform/adapter";
import { expectBool, expectList, expectRecord } from "./answers";
import { commandAdapter } from "./wire";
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
  PaletteTokens,
  PaletteView,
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

// Leaves out what the caller left out: the desktop program reads an absent key like null.
function present(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

function send(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return commandAdapter().invoke(command, present(args));
}

export const commandClient = {
  // Chat threads and messages.
  async chat_threads_list(): Promise<ChatThreadView[]> {
    return expectList("chat_threads_list", await send("chat_threads_list"), "thread_id");
  },
  async chat_threads_search(query: string): Promise<ChatThreadSearchHit[]> {
    return expectList("chat_threads_search", await send("chat_threads_search", { query }));
  },
  async chat_thread_pin(threadId: string, pinned: boolean): Promise<ChatThreadView> {
    return (await send("chat_thread_pin", { threadId, pinned })) as ChatThreadView;
  },
  async chat_read_context_file(path: string): Promise<ContextFileView> {
    return (await send("chat_read_context_file", { path })) as ContextFileView;
  },
  async chat_thread_create(title?: string): Promise<ChatThreadView> {
    return expectRecord("chat_thread_create", await send("chat_thread_create", { title }), "thread_id", "string");
  },
  async chat_thread_rename(threadId: string, title: string): Promise<boolean> {
    return (await send("chat_thread_rename", { threadId, title })) as boolean;
  },
  async chat_thread_delete(threadId: string): Promise<boolean> {
    return (await send("chat_thread_delete", { threadId })) as boolean;
  },
  async chat_thread_messages(threadId: string): Promise<ChatMessageView[]> {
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
    return (await send("chat_thread_update", { ...update, title: update.title ?? null })) as ChatThreadView;
  },
  async chat_message_append(threadId: string, role: string, content: string): Promise<ChatMessageView> {
    return (await send("chat_message_append", { threadId, role, content })) as ChatMessageView;
  },
  async chat_messages_truncate(threadId: string, keepSeq: number): Promise<number> {
    return (await send("chat_messages_truncate", { threadId, keepSeq })) as number;
  },
  async chat_thread_export(threadId: string, path: string): Promise<string> {
    return (await send("chat_thread_export", { threadId, path })) as string;
  },
  async session_report(surfaces: string[], active: string | null): Promise<void> {
    await send("session_report", { surfaces, active });
  },

  // Model providers.
  async llm_catalog_list(): Promise<LlmCatalogProviderView[]> {
    return expectList("llm_catalog_list", await send("llm_catalog_list"), "id");
  },
  async llm_providers_list(): Promise<LlmProviderView[]> {
    return expectList("llm_providers_list", await send("llm_providers_list"), "provider_id");
  },
  async llm_provider_configure(providerId: string, model: string, authMethod: string): Promise<LlmProviderView> {
    const answer = await send("llm_provider_configure", { providerId, model, authMethod });
    return expectRecord("llm_provider_configure", answer, "provider_id", "string");
  },
  async llm_provider_set_model(providerId: string, model: string): Promise<LlmProviderView> {
    return expectRecord("llm_provider_set_model", await send("llm_provider_set_model", { providerId, model }), "provider_id", "string");
  },
  async llm_provider_save(providerId: string, kind: string, baseUrl: string, model: string): Promise<LlmProviderView> {
    const answer = await send("llm_provider_save", { providerId, kind, baseUrl, model });
    return expectRecord("llm_provider_save", answer, "provider_id", "string");
  },
  async llm_provider_remove(providerId: string): Promise<boolean> {
    return expectBool("llm_provider_remove", await send("llm_provider_remove", { providerId }));
  },
  async llm_key_set(providerId: string, key: string): Promise<void> {
    await send("llm_key_set", { providerId, key });
  },
  async llm_key_clear(providerId: string): Promise<boolean> {
    return expectBool("llm_key_clear", await send("llm_key_clear", { providerId }));
  },
  async llm_sign_out(providerId: string): Promise<boolean> {
    return expectBool("llm_sign_out", await send("llm_sign_out", { providerId }));
  },
  async llm_models_list(providerId: string): Promise<LlmModelsView> {
    return expectRecord("llm_models_list", await send("llm_models_list", { providerId }), "models", "list");
  },
  async llm_models_refresh(providerId: string): Promise<LlmModelsView> {
    return expectRecord("llm_models_refresh", await send("llm_models_refresh", { providerId }), "models", "list");
  },
  async llm_oauth_sign_in(providerId: string): Promise<void> {
    await send("llm_oauth_sign_in", { providerId });
  },
  async llm_oauth_cancel(providerId: string): Promise<boolean> {
    return (await send("llm_oauth_cancel", { providerId })) as boolean;
  },
  async llm_chat_stream(request: {
    requestId: string;
    providerId: string;
    threadId: string;
    system?: string | null;
    messages: HistoryEntry[];
  }): Promise<void> {
    await send("llm_chat_stream", { ...request, system: request.system ?? null });
  },
  async llm_chat_cancel(requestId: string): Promise<boolean> {
    return (await send("llm_chat_cancel", { requestId })) as boolean;
  },

  // Surfaces.
  async surfaces_list(): Promise<SurfacesView> {
    return expectRecord("surfaces_list", await send("surfaces_list"), "surfaces", "list");
  },
  async surface_install(bundleRoot: string): Promise<SurfaceView> {
    return (await send("surface_install", { bundleRoot })) as SurfaceView;
  },
  async surface_uninstall(surfaceId: string): Promise<boolean> {
    return (await send("surface_uninstall", { surfaceId })) as boolean;
  },
  async surface_backend_call(surfaceId: string, request: unknown): Promise<unknown> {
    return send("surface_backend_call", { surfaceId, request });
  },
  async surface_registry_list(): Promise<RegistryView> {
    return expectRecord("surface_registry_list", await send("surface_registry_list"), "surfaces", "list");
  },
  async surface_toolchain(): Promise<ToolchainView> {
    return expectRecord("surface_toolchain", await send("surface_toolchain"), "tools", "list");
  },
  async surface_toolchain_install(tool: string, allowElevation: boolean): Promise<InstallRunView> {
    return (await send("surface_toolchain_install", { tool, allowElevation })) as InstallRunView;
  },
  async surface_clone(url: string, refName?: string | null, name?: string | null): Promise<SurfaceCloneView> {
    return (await send("surface_clone", { url, refName, name })) as SurfaceCloneView;
  },
  async surface_build(folder: string): Promise<SurfaceBuildView> {
    return (await send("surface_build", { folder })) as SurfaceBuildView;
  },
  async surface_remove_workbench(surfaceId: string, confirmation: string): Promise<SurfaceWorkbenchView> {
    return (await send("surface_remove_workbench", { surfaceId, confirmation })) as SurfaceWorkbenchView;
  },

  // Windows and links.
  async settings_window_open(destination: string): Promise<void> {
    await send("settings_window_open", { destination });
  },
  async open_external_url(url: string): Promise<void> {
    await send("open_external_url", { url });
  },

  // Preferences.
  async preference_list(): Promise<PreferenceView[]> {
    return expectList("preference_list", await send("preference_list"), "key");
  },
  // The preview has no answer for it: the missing bridge itself fails the call.
  async preference_set(key: string, value: string, source = "human"): Promise<PreferenceView> {
    return (await send("preference_set", { key, value, source })) as PreferenceView;
  },
  async preference_delete(key: string): Promise<boolean> {
    return expectBool("preference_delete", await send("preference_delete", { key }));
  },

  // Palettes; api/palettes keeps the window on the active one.
  async palette_list(): Promise<PaletteView[]> {
    return expectList("palette_list", await send("palette_list"), "palette_id");
  },
  async palette_active(): Promise<PaletteView> {
    return expectRecord("palette_active", await send("palette_active"), "palette_id", "string");
  },
  async palette_save(paletteId: string, name: string, tokens: PaletteTokens): Promise<PaletteView> {
    return expectRecord("palette_save", await send("palette_save", { paletteId, name, tokens }), "palette_id", "string");
  },
  async palette_set_active(paletteId: string): Promise<PaletteView> {
    return expectRecord("palette_set_active", await send("palette_set_active", { paletteId }), "palette_id", "string");
  },
  async palette_delete(paletteId: string): Promise<boolean> {
    return expectBool("palette_delete", await send("palette_delete", { paletteId }));
  },
  async palette_reset_builtin(): Promise<PaletteView> {
    return expectRecord("palette_reset_builtin", await send("palette_reset_builtin"), "palette_id", "string");
  },
};

// Subscribes to one desktop event; the handler gets the payload only. An unsubscribe that comes
// before the listening is established still takes effect once it is.
export function onBackendEvent<T>(event: string, handler: (payload: T) => void): () => void {
  let unlisten: (() => void) | undefined;
  let cancelled = false;
  commandAdapter().listen(event, (payload) => handler(payload as T)).then(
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

// The page's one broadcast: every window reloads its providers. A preview has no other window.
export async function broadcastProvidersChanged(): Promise<void> {
  if (!isDesktop()) return;
  try {
    await emit("chat://providers-changed", null);
  } catch {
    // the other windows pick the change up at their next load
  }
}
