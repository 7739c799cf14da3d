// The setup card's rules: the models a catalog entry offers, and the hint that says what is
// still missing before Lumo can answer.

import type { LlmCatalogProviderView } from "../../api/views";

export function setupModels(entry: LlmCatalogProviderView | null | undefined): string[] {
  if (!entry) return [];
  const models: string[] = [];
  for (const raw of [entry.default_model, ...entry.fallback_models]) {
    const model = (raw ?? "").trim();
    if (model && !models.includes(model)) models.push(model);
  }
  return models;
}

export function setupReady(entry: LlmCatalogProviderView | null | undefined, model: string, key: string): boolean {
  return !!entry && !!model.trim() && (!entry.credential_required || !!key.trim());
}

export function setupHint(entry: LlmCatalogProviderView | null | undefined, model: string, key: string): string {
  if (!entry) return "Pick a provider, and Lumo will use it for the whole window.";
  if (!model.trim()) return "Pick the model Lumo should think with.";
  if (!setupReady(entry, model, key)) return `${entry.label} needs a credential before Lumo can answer: paste the key its documentation shows.`;
  return "";
}
