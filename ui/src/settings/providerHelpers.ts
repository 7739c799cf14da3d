// Provider labels and model choices, shared by the model settings and the chat.
import type { LlmAuthMethodView, LlmCatalogProviderView, LlmModelsView, LlmProviderView } from "../api/views";

type WithAuth = { auth_methods: LlmAuthMethodView[] };

export function authMethod(provider: WithAuth | undefined, kind: string): LlmAuthMethodView | undefined {
  return provider?.auth_methods.find((m) => m.kind === kind);
}

export function hasAccountSignIn(provider: WithAuth | undefined): boolean {
  return authMethod(provider, "oauth") !== undefined;
}

export function accountNote(entry: LlmCatalogProviderView): string | null {
  if (hasAccountSignIn(entry)) return null;
  const note = entry.account_note?.trim();
  return note ? note : "This provider does not document an account sign-in flow; use an API key.";
}

export function mergeModelIds(ids: string[], extras: (string | null | undefined)[]): string[] {
  const merged: string[] = [];
  for (const value of [...ids, ...extras]) {
    const id = value?.trim();
    if (id && !merged.includes(id)) merged.push(id);
  }
  return merged;
}

export function modelChoices(view: LlmModelsView | null, modelText: string): string[] {
  if (!view) return mergeModelIds([], [modelText]);
  return mergeModelIds(view.models.map((m) => m.id), [view.default_model, modelText]);
}

function shortTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "short", timeStyle: "short" });
}

export function sourceNote(view: LlmModelsView): string {
  const at = view.fetched_at != null ? ` at ${shortTime(view.fetched_at)}` : "";
  switch (view.source) {
    case "discovered":
      return `Fetched from the provider${at}.`;
    case "cache":
      return view.error
        ? `Showing the last model list saved${at}; refresh failed: ${view.error}`
        : `Showing the model list saved${at}.`;
    case "fallback":
      return view.error
        ? `Showing the built-in model list; the provider could not be reached: ${view.error}`
        : "Showing the built-in model list. Refresh to ask the provider.";
    default:
      return view.error ?? "The provider has not returned a model list yet.";
  }
}

export function providerLabel(provider: LlmProviderView): string {
  return `${provider.provider_id} — ${provider.model}`;
}

export function credentialState(slot: LlmProviderView): string {
  if (slot.has_credential) {
    if (slot.credential_kind === "oauth") return slot.account_label ? `signed in as ${slot.account_label}` : "signed in with an account";
    return "API key stored";
  }
  return hasAccountSignIn(slot) ? "not signed in" : "no API key yet";
}

// The chat's provider after a load: the current choice, else the stored one, when it names a
// slot; otherwise the first slot with a key, else the first slot.
export function resolveActiveId(slots: LlmProviderView[], current: string, stored: string | null): string {
  const wanted = current || stored || "";
  if (slots.some((s) => s.provider_id === wanted)) return wanted;
  return (slots.find((s) => s.has_key) ?? slots[0])?.provider_id ?? "";
}
