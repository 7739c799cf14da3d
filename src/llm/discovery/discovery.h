// Model discovery: asks a provider which models it offers and turns either answer shape into one
// list, plus the compact JSON text the model-list cache keeps. No state; blocks the caller's thread.
// Every text that comes from the provider is redacted (llm/credentials/redact.h) before it is returned.
#pragma once

#include "llm/credentials/credential.h"
#include "llm/dialect.h"
#include "llm/llm_error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm::discovery {

// Invariant: `id` is non-empty and trimmed; `label`, when present, is non-empty, trimmed and not `id`.
struct ModelEntry {
  std::string id = {};
  std::optional<std::string> label = {};

  // An entry with `id` as its id and no label (the catalog's fallback names).
  [[nodiscard]] static ModelEntry from_id(std::string_view id);

  bool operator==(const ModelEntry&) const = default;
};

// GETs the provider's model list at base URL + models path. Fails with Config on a missing or
// non-http base, Transport when the request does not complete, Http on status 400 or more,
// Provider on an unreadable list; provider texts are redacted with the credential's secret.
[[nodiscard]] Result<std::vector<ModelEntry>> fetch_models(std::string_view base_url, std::string_view models_path,
                                             Dialect dialect,
                                             const std::optional<credentials::Credential>& credential);

// The entries of a model-list body: a top-level array, or a "data" or "models" array, in the
// provider's order with duplicates dropped. Never empty; fails with Provider otherwise.
[[nodiscard]] Result<std::vector<ModelEntry>> parse_models(std::string_view body);

// The cache text: a compact JSON array of {"id", "label"?} objects in list order.
[[nodiscard]] Result<std::string> models_json(const std::vector<ModelEntry>& entries);

// The entries of a cache text, or none when it is unreadable, of another shape or empty.
[[nodiscard]] std::optional<std::vector<ModelEntry>> parse_cached(std::string_view text);

}  // namespace llm::discovery
