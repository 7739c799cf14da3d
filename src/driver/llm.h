// Provider set-up for the commands and the command-line program: the catalog, the configured
// providers, and joining a provider row with its catalog entry and credential summary into views.
// Every operation trims and checks the provider id first and writes the row in one upsert last.
#pragma once

#include "core/clock.h"
#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "driver/llm_views.h"
#include "llm/catalog/catalog.h"
#include "llm/credentials/credential_store.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::llm {

// The process's real clock; operations that stamp a row take a Clock so tests can fix it.
const core::clock::Clock& system_clock();

// The trimmed id when it passes validate_provider_id, else that check's display text.
std::expected<std::string, std::string> checked_provider_id(std::string_view provider_id);

// The row of an already checked id; "provider '{id}' is not configured" without one.
std::expected<core::store::providers::LlmProviderRow, std::string> configured_provider(const core::store::Store& store,
                                                                                      std::string_view provider_id);

// The time to stamp a row with: the clock's seconds, held within the column's signed range.
std::int64_t row_time(const core::clock::Clock& clock);

// "openai-compatible | anthropic", for messages.
std::string known_kinds();

// One view per method, in the entry's order.
std::vector<LlmAuthMethodView> auth_method_views(const std::vector<::llm::catalog::AuthMethodSpec>& methods);

// "a plain-text file with 0600 permissions in {root} — not the OS keychain".
std::string key_storage_note(const ::llm::credentials::CredentialStore& credentials);

LlmCatalogProviderView catalog_view(const ::llm::credentials::CredentialStore& credentials,
                                    const ::llm::catalog::ProviderDescriptor& entry);

// The row joined with its entry and credential summary; an unreadable credential counts as none.
LlmProviderView provider_view(const ::llm::credentials::CredentialStore& credentials,
                              const core::store::providers::LlmProviderRow& row);

// The catalog entry whose id is the row's trimmed id; otherwise the custom entry fitted to the
// row (its base URL, its model as default and only fallback). None only without a custom entry.
std::optional<::llm::catalog::ProviderDescriptor> descriptor_for_row(const core::store::providers::LlmProviderRow& row);

// One view per catalog entry, in catalog order.
std::vector<LlmCatalogProviderView> llm_catalog_list(const ::llm::credentials::CredentialStore& credentials);

// One view per configured provider, by provider id.
std::expected<std::vector<LlmProviderView>, std::string> llm_providers_list(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& credentials);

// Saves a hand-made endpoint (auth method "api_key", no account label); the credential file stays.
std::expected<LlmProviderView, std::string> llm_provider_save(const core::store::Store& store,
                                                              const ::llm::credentials::CredentialStore& credentials,
                                                              std::string_view provider_id, std::string_view kind,
                                                              std::string_view base_url, std::string_view model,
                                                              const core::clock::Clock& clock = system_clock());

// Creates or updates the provider of a catalog entry; a blank model takes the entry's default.
std::expected<LlmProviderView, std::string> llm_provider_configure(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& credentials,
    std::string_view catalog_id, std::string_view model, std::string_view auth_method,
    const core::clock::Clock& clock = system_clock());

// The provider after changing its model; refused for an unconfigured provider.
std::expected<LlmProviderView, std::string> llm_provider_set_model(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& credentials,
    std::string_view provider_id, std::string_view model, const core::clock::Clock& clock = system_clock());

// Removes the row (and its cached models) and the credential file; true when either existed.
std::expected<bool, std::string> llm_provider_remove(const core::store::Store& store,
                                                     const ::llm::credentials::CredentialStore& credentials,
                                                     std::string_view provider_id);

}  // namespace driver::llm
