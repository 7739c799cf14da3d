// A provider row read once into typed values. The dialect and the auth method become enums here,
// so no later use parses them again; a word this build does not know (written by a newer program
// or by hand) is kept as stored, so the provider still lists and a rewrite puts it back unchanged.
#pragma once

#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "llm/dialect.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace driver::providers {

// A stored word that names none of the values this build knows, byte for byte as stored.
struct UnknownWord {
  std::string stored = {};
  friend bool operator==(const UnknownWord&, const UnknownWord&) = default;
};

using ProviderKind = std::variant<llm::Dialect, UnknownWord>;
using ProviderAuth = std::variant<llm::AuthKind, UnknownWord>;

// One configured provider as the operations use it.
struct Provider {
  std::string provider_id = {};
  ProviderKind kind = llm::Dialect::OpenAiCompatible;
  std::string base_url = {};
  std::string model = {};
  ProviderAuth auth_method = llm::AuthKind::ApiKey;  // a blank stored method reads as an API key
  std::optional<std::string> account_label = {};
  std::int64_t updated_at = 0;
};

// The row's kind and auth method parsed exactly (no trimming, no case folding).
[[nodiscard]] Provider read_provider(core::store::providers::LlmProviderRow row);

// The row to store: the known words' texts, an unknown word as it was read.
[[nodiscard]] core::store::providers::LlmProviderRow provider_row(const Provider& provider);

// "openai-compatible", "anthropic" or the stored text.
[[nodiscard]] std::string_view kind_text(const ProviderKind& kind);

// "api_key", "oauth" or the stored text.
[[nodiscard]] std::string_view auth_text(const ProviderAuth& auth);

// The provider of exactly that id, or none; a store failure as its display text.
[[nodiscard]] std::expected<std::optional<Provider>, std::string> find_provider(const core::store::Store& store,
                                                                              std::string_view provider_id);

// Every provider in byte order of id; a store failure as its display text.
[[nodiscard]] std::expected<std::vector<Provider>, std::string> list_providers(const core::store::Store& store);

// The one upsert of an operation; a store failure as its display text.
[[nodiscard]] std::expected<void, std::string> put_provider(const core::store::Store& store, const Provider& provider);

}  // namespace driver::providers
