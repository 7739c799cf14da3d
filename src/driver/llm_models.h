// Operations on a configured provider's models and credentials: the model list with its cache,
// the provider's wire dialect, the credential a request sends, storing a key and signing out.
// provider_dialect and resolve_credential also govern every model call of a chat turn.
#pragma once

#include "core/clock.h"
#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "driver/llm.h"
#include "driver/llm_views.h"
#include "llm/catalog/catalog.h"
#include "llm/credentials/credential.h"
#include "llm/credentials/credential_store.h"
#include "llm/dialect.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace driver::llm_models {

// Sent to a provider that needs no credential when none is stored; the local server ignores it.
inline constexpr std::string_view kPlaceholderApiKey = "vellumo-local";

// The provider's model options. With `refresh` the list is fetched and cached; without it
// nothing is fetched: the cache, else the fallback names. A failed fetch is reported in `error`
// with the cache or fallback shown. Refused for an invalid id or an unconfigured provider.
std::expected<driver::llm::LlmModelsView, std::string> llm_models_list(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& credentials,
    std::string_view provider_id, bool refresh, const core::clock::Clock& clock = driver::llm::system_clock());

// The dialect the row's kind names exactly; any other kind is refused.
std::expected<::llm::Dialect, std::string> provider_dialect(const core::store::providers::LlmProviderRow& row);

// The stored credential of the row's provider, the placeholder key for an entry that needs none,
// or a refusal: nothing stored, an unreadable file, or an account login that is no longer fresh.
std::expected<::llm::credentials::Credential, std::string> resolve_credential(
    const ::llm::credentials::CredentialStore& credentials, const core::store::providers::LlmProviderRow& row,
    const std::optional<::llm::catalog::ProviderDescriptor>& entry,
    const core::clock::Clock& clock = driver::llm::system_clock());

// True when a credential file was removed; the row, when there is one, loses its account label.
std::expected<bool, std::string> llm_sign_out(const core::store::Store& store,
                                              const ::llm::credentials::CredentialStore& credentials,
                                              std::string_view provider_id,
                                              const core::clock::Clock& clock = driver::llm::system_clock());

// Stores the key as the provider's API-key file, with or without a row; a row is switched to
// "api_key". The key never appears in a message.
std::expected<void, std::string> llm_key_set_for_slot(const core::store::Store& store,
                                                      const ::llm::credentials::CredentialStore& credentials,
                                                      std::string_view provider_id, std::string_view api_key,
                                                      const core::clock::Clock& clock = driver::llm::system_clock());

}  // namespace driver::llm_models
