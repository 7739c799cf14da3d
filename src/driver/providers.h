// Provider set-up for both programs: the catalog, the configured providers, and joining a
// provider row with its catalog entry and credential summary into views. Every operation trims
// and checks the provider id first and writes the row in one upsert last.
#pragma once

#include "core/clock.h"
#include "core/store/store.h"
#include "driver/provider_record.h"
#include "driver/provider_views.h"
#include "driver/services.h"
#include "llm/catalog/catalog.h"
#include "llm/credentials/credential_store.h"
#include "llm/credentials/provider_id.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::providers {

// Requests carry the text as the caller received it; each operation trims and checks it.
struct ProviderRequest {
  std::string provider_id = {};
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(ProviderRequest& r, F&& field) {
  field("provider_id", r.provider_id);
}

struct ProviderSaveRequest {
  std::string provider_id = {};
  std::string kind = {};
  std::string base_url = {};
  std::string model = {};
};

template <class F>
void visit_fields(ProviderSaveRequest& r, F&& field) {
  field("provider_id", r.provider_id);
  field("kind", r.kind);
  field("base_url", r.base_url);
  field("model", r.model);
}

struct ProviderConfigureRequest {
  std::string catalog_id = {};
  std::string model = {};        // blank: the entry's default model
  std::string auth_method = "api_key";  // or "oauth"
};

template <class F>
void visit_fields(ProviderConfigureRequest& r, F&& field) {
  field("provider_id", r.catalog_id);  // sent as the provider id
  field("model", r.model);
  field("auth_method", r.auth_method);
}

struct ProviderModelRequest {
  std::string provider_id = {};
  std::string model = {};
};

template <class F>
void visit_fields(ProviderModelRequest& r, F&& field) {
  field("provider_id", r.provider_id);
  field("model", r.model);
}

// The id parsed once, for everything the operation does next; else the rule's display text.
[[nodiscard]] std::expected<llm::credentials::ProviderId, std::string> checked_provider_id(
    std::string_view provider_id);

// The provider, read once; "provider '{id}' is not configured" without a row.
[[nodiscard]] std::expected<Provider, std::string> configured_provider(
    const core::store::Store& store, const llm::credentials::ProviderId& provider_id);

// "openai-compatible | anthropic", for messages.
[[nodiscard]] std::string known_kinds();

// One view per method, in the entry's order.
[[nodiscard]] std::vector<LlmAuthMethodView> auth_method_views(const std::vector<llm::catalog::AuthMethodSpec>& methods);

// "a plain-text file with 0600 permissions in {root} — not the OS keychain".
[[nodiscard]] std::string key_storage_note(const llm::credentials::CredentialStore& credentials);

[[nodiscard]] LlmCatalogProviderView catalog_view(const llm::credentials::CredentialStore& credentials,
                                                  const llm::catalog::ProviderDescriptor& entry);

// The provider joined with its entry and credential summary; an unreadable credential counts as
// none. Its kind and auth method show as stored, a word this build does not know included.
[[nodiscard]] LlmProviderView provider_view(const llm::credentials::CredentialStore& credentials,
                                            const Provider& provider);

// The catalog entry whose id is the row's trimmed id; otherwise the custom entry fitted to the
// row (its base URL, its model as default and only fallback). None only without a custom entry.
[[nodiscard]] std::optional<llm::catalog::ProviderDescriptor> descriptor_for_row(const Provider& provider);

// One view per catalog entry, in catalog order.
[[nodiscard]] std::vector<LlmCatalogProviderView> llm_catalog_list(Services& services);

// One view per configured provider, by provider id.
[[nodiscard]] std::expected<std::vector<LlmProviderView>, std::string> llm_providers_list(Services& services);

// Saves a hand-made endpoint (auth method "api_key", no account label); the credential file stays.
[[nodiscard]] std::expected<LlmProviderView, std::string> llm_provider_save(Services& services,
                                                                            const ProviderSaveRequest& request);

// Creates or updates the provider of a catalog entry; a blank model takes the entry's default.
[[nodiscard]] std::expected<LlmProviderView, std::string> llm_provider_configure(
    Services& services, const ProviderConfigureRequest& request);

// The provider after changing its model; refused for an unconfigured provider.
[[nodiscard]] std::expected<LlmProviderView, std::string> llm_provider_set_model(Services& services,
                                                                                 const ProviderModelRequest& request);

// Removes the row (and its cached models) and the credential file; true when either existed.
[[nodiscard]] std::expected<bool, std::string> llm_provider_remove(Services& services,
                                                                   const ProviderRequest& request);

}  // namespace driver::providers
