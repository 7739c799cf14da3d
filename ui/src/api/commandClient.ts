// `commandClient`: one wrapper per desktop command the page calls, and the event subscriptions.
// A wrapper sends its camelCase argument object and resolves with a result: the answer, checked
// where a view's shape is relied on, or the failure's text; it never rejects. What answers is
// chosen once (api/wire): the desktop program, or the browser preview's stand-in.
import { emit, isDesktop, type InvokeOptions } from "../platform/adapter";
import { bool, failureOf, listOf, nothing, recordWith, trusted, type Check } from "./answers";
import type { Result } from "./result";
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

// The one place a command's rejection is caught: from here on a failure is a value.
async function send<T>(command: string, args: Record<string, unknown>, check: Check<T>, options?: InvokeOptions): Promise<Result<T>> {
  let answer: unknown;
  try {
    answer = await commandAdapter().invoke(command, present(args), ...(options ? [options] : []));
  } catch (thrown) {
    return failureOf(thrown);
  }
  return check(command, answer);
}

const threadRecord = recordWith<ChatThreadView>("thread_id", "string");
const providerRecord = recordWith<LlmProviderView>("provider_id", "string");
const modelList = recordWith<LlmModelsView>("models", "list");
const paletteRecord = recordWith<PaletteView>("palette_id", "string");

export const commandClient = {
  // Chat threads and messages.
  chat_threads_list: () => send("chat_threads_list", {}, listOf<ChatThreadView>("thread_id")),
  chat_threads_search: (query: string) => send("chat_threads_search", { query }, listOf<ChatThreadSearchHit>()),
  chat_thread_pin: (threadId: string, pinned: boolean) => send("chat_thread_pin", { threadId, pinned }, trusted<ChatThreadView>()),
  chat_read_context_file: (path: string) => send("chat_read_context_file", { path }, trusted<ContextFileView>()),
  chat_thread_create: (title?: string) => send("chat_thread_create", { title }, threadRecord),
  chat_thread_rename: (threadId: string, title: string) => send("chat_thread_rename", { threadId, title }, trusted<boolean>()),
  chat_thread_delete: (threadId: string) => send("chat_thread_delete", { threadId }, trusted<boolean>()),
  // `onNewest` may get the thread's newest messages first, held to the answer's own check.
  chat_thread_messages: (threadId: string, onNewest?: (messages: ChatMessageView[]) => void) => {
    const check = listOf<ChatMessageView>();
    const early = (rows: unknown) => {
      const newest = check("chat_thread_messages", rows);
      if (newest.ok) onNewest?.(newest.value);
    };
    return send("chat_thread_messages", { threadId }, check, onNewest ? { onNewest: early } : undefined);
  },
  chat_thread_update: (update: {
    threadId: string;
    title?: string | null;
    styleId: string;
    systemPrompt: string;
    providerId?: string | null;
    pinned: boolean;
  }) => send("chat_thread_update", { ...update, title: update.title ?? null }, trusted<ChatThreadView>()),
  chat_message_append: (threadId: string, role: string, content: string) =>
    send("chat_message_append", { threadId, role, content }, trusted<ChatMessageView>()),
  chat_messages_truncate: (threadId: string, keepSeq: number) => send("chat_messages_truncate", { threadId, keepSeq }, trusted<number>()),
  chat_thread_export: (threadId: string, path: string) => send("chat_thread_export", { threadId, path }, trusted<string>()),
  session_report: (surfaces: string[], active: string | null) => send("session_report", { surfaces, active }, nothing),

  // Model providers.
  llm_catalog_list: () => send("llm_catalog_list", {}, listOf<LlmCatalogProviderView>("id")),
  llm_providers_list: () => send("llm_providers_list", {}, listOf<LlmProviderView>("provider_id")),
  llm_provider_configure: (providerId: string, model: string, authMethod: string) =>
    send("llm_provider_configure", { providerId, model, authMethod }, providerRecord),
  llm_provider_set_model: (providerId: string, model: string) => send("llm_provider_set_model", { providerId, model }, providerRecord),
  llm_provider_save: (providerId: string, kind: string, baseUrl: string, model: string) =>
    send("llm_provider_save", { providerId, kind, baseUrl, model }, providerRecord),
  llm_provider_remove: (providerId: string) => send("llm_provider_remove", { providerId }, bool),
  llm_key_set: (providerId: string, key: string) => send("llm_key_set", { providerId, key }, nothing),
  llm_key_clear: (providerId: string) => send("llm_key_clear", { providerId }, bool),
  llm_sign_out: (providerId: string) => send("llm_sign_out", { providerId }, bool),
  llm_models_list: (providerId: string) => send("llm_models_list", { providerId }, modelList),
  llm_models_refresh: (providerId: string) => send("llm_models_refresh", { providerId }, modelList),
  llm_oauth_sign_in: (providerId: string) => send("llm_oauth_sign_in", { providerId }, nothing),
  llm_oauth_cancel: (providerId: string) => send("llm_oauth_cancel", { providerId }, trusted<boolean>()),
  llm_chat_stream: (request: {
    requestId: string;
    providerId: string;
    threadId: string;
    system?: string | null;
    messages: HistoryEntry[];
  }) => send("llm_chat_stream", { ...request, system: request.system ?? null }, nothing),
  llm_chat_cancel: (requestId: string) => send("llm_chat_cancel", { requestId }, trusted<boolean>()),

  // Surfaces.
  surfaces_list: () => send("surfaces_list", {}, recordWith<SurfacesView>("surfaces", "list")),
  surface_install: (bundleRoot: string) => send("surface_install", { bundleRoot }, trusted<SurfaceView>()),
  surface_uninstall: (surfaceId: string) => send("surface_uninstall", { surfaceId }, trusted<boolean>()),
  surface_backend_call: (surfaceId: string, request: unknown) => send("surface_backend_call", { surfaceId, request }, trusted<unknown>()),
  surface_registry_list: () => send("surface_registry_list", {}, recordWith<RegistryView>("surfaces", "list")),
  surface_toolchain: () => send("surface_toolchain", {}, recordWith<ToolchainView>("tools", "list")),
  surface_toolchain_install: (tool: string, allowElevation: boolean) =>
    send("surface_toolchain_install", { tool, allowElevation }, trusted<InstallRunView>()),
  surface_clone: (url: string, refName?: string | null, name?: string | null) =>
    send("surface_clone", { url, refName, name }, trusted<SurfaceCloneView>()),
  surface_build: (folder: string) => send("surface_build", { folder }, trusted<SurfaceBuildView>()),
  surface_remove_workbench: (surfaceId: string, confirmation: string) =>
    send("surface_remove_workbench", { surfaceId, confirmation }, trusted<SurfaceWorkbenchView>()),

  // Windows and links.
  settings_window_open: (destination: string) => send("settings_window_open", { destination }, nothing),
  open_external_url: (url: string) => send("open_external_url", { url }, nothing),

  // Preferences.
  preference_list: () => send("preference_list", {}, listOf<PreferenceView>("key")),
  // The preview has no answer for it: the missing bridge itself fails the call.
  preference_set: (key: string, value: string, source = "human") => send("preference_set", { key, value, source }, trusted<PreferenceView>()),
  preference_delete: (key: string) => send("preference_delete", { key }, bool),

  // Palettes; api/palettes keeps the window on the active one.
  palette_list: () => send("palette_list", {}, listOf<PaletteView>("palette_id")),
  palette_active: () => send("palette_active", {}, paletteRecord),
  palette_save: (paletteId: string, name: string, tokens: PaletteTokens) => send("palette_save", { paletteId, name, tokens }, paletteRecord),
  palette_set_active: (paletteId: string) => send("palette_set_active", { paletteId }, paletteRecord),
  palette_delete: (paletteId: string) => send("palette_delete", { paletteId }, bool),
  palette_reset_builtin: () => send("palette_reset_builtin", {}, paletteRecord),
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
