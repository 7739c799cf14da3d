import type { LlmProviderView } from "../api/views";

// No provider id can contain "<", so the catalog's own entry named "custom" stays an ordinary id.
export const CUSTOM_SELECTION = "<custom>";
// Where keys are kept when neither the catalog entry nor the slot says.
export const DEFAULT_KEY_STORAGE = "a plain-text file with 0600 permissions in Vellumo's app-data directory — not the OS keychain";

// The model select's value for "Custom model…".
export const CUSTOM_MODEL = "__custom__";

export type CustomFormState = { provider_id: string; kind: string; base_url: string; model: string };

export type SlotActions = {
  storeKey(s: LlmProviderView): void;
  clearKey(s: LlmProviderView): void;
  testConnection(s: LlmProviderView): void;
};
