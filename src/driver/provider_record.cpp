// The one reader of provider rows for the operations, and the one writer back.
#include "driver/provider_record.h"

#include "core/util/text.h"

namespace driver::providers {
namespace {

using core::store::providers::LlmProviderRow;

// The parse result decides which alternative is held, and the text is kept only when parsing
// failed. A stored kind "abc" that no dialect matches becomes UnknownWord{"abc"}.
template <class Enum>
std::variant<Enum, UnknownWord> word_of(std::string text, std::optional<Enum> known) {
  if (known) return *known;
  return UnknownWord{.stored = std::move(text)};
}

// The reverse of word_of. For an unknown word the returned view points into the variant itself, so
// it must not outlive that variant; provider_row therefore copies it into a string.
template <class Enum>
std::string_view text_of(const std::variant<Enum, UnknownWord>& word, std::string_view (*name)(Enum)) {
  if (const auto* known = std::get_if<Enum>(&word)) return name(*known);
  return std::get<UnknownWord>(word).stored;
}

}  // namespace

// Both words are worked out before the other fields are moved out of the row, and word_of receives
// its own copy of each, so the parser still reads intact text.
Provider read_provider(LlmProviderRow row) {
  ProviderKind kind = word_of(row.kind, llm::parse_dialect(row.kind));
  // The store writes a blank method as "api_key"; a blank read back has always meant the same.
  ProviderAuth auth = core::util::trim(row.auth_method).empty()
                          ? ProviderAuth(llm::AuthKind::ApiKey)
                          : word_of(row.auth_method, llm::parse_auth_kind(row.auth_method));
  return {.provider_id = std::move(row.provider_id),
          .kind = std::move(kind),
          .base_url = std::move(row.base_url),
          .model = std::move(row.model),
          .auth_method = std::move(auth),
          .account_label = std::move(row.account_label),
          .updated_at = row.updated_at};
}

// Feeding the result of read_provider through here restores an unknown kind or method exactly. A
// blank method is the exception: it was read as an API key and goes back as "api_key".
LlmProviderRow provider_row(const Provider& provider) {
  return {.provider_id = provider.provider_id,
          .kind = std::string(kind_text(provider.kind)),
          .base_url = provider.base_url,
          .model = provider.model,
          .auth_method = std::string(auth_text(provider.auth_method)),
          .account_label = provider.account_label,
          .updated_at = provider.updated_at};
}

std::string_view kind_text(const ProviderKind& kind) { return text_of(kind, llm::dialect_name); }

std::string_view auth_text(const ProviderAuth& auth) { return text_of(auth, llm::auth_kind_name); }

// There are three outcomes to tell apart: an error when the store fails, an empty optional when no
// row has the id, and otherwise the typed row.
std::expected<std::optional<Provider>, std::string> find_provider(const core::store::Store& store,
                                                                std::string_view provider_id) {
  auto row = core::store::llm_provider_get(store, provider_id);
  if (!row) return std::unexpected(row.error().text());
  if (!*row) return std::nullopt;
  return read_provider(std::move(**row));
}

std::expected<std::vector<Provider>, std::string> list_providers(const core::store::Store& store) {
  auto rows = core::store::llm_provider_list(store);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<Provider> providers;
  providers.reserve(rows->size());
  for (auto& row : *rows) providers.push_back(read_provider(std::move(row)));
  return providers;
}

// Every field of the provider goes into the row, so a caller that changes one field must start
// from the provider it read, as llm_provider_set_model does.
std::expected<void, std::string> put_provider(const core::store::Store& store, const Provider& provider) {
  auto written = core::store::llm_provider_put(store, provider_row(provider));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace driver::providers
