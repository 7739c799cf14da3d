import type { LlmProviderView } from "../api/views";

// No provider id can contain "<", so the catalog's own entry named "custom" stays an ordinary id.
export const CUSTOM_SELECTION = "<custom>";
// The model select's value for "Custom model…".
export const CUSTOM_MODEL = "__custom__";

export type CustomFormState = { provider_id: string; kind: string; base_url: string; model: string };

export type SlotActions = {
  storeKey(s: LlmProviderView): void;
  clearKey(s: LlmProviderView): void;
  testConnection(s: LlmProviderView): void;
};
