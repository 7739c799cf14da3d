// Operations on a configured provider's models and credentials: the model list with its cache,
// the provider's wire dialect, the credential a request sends, storing a key and signing out.
// provider_dialect and resolve_credential also govern every model call of a chat turn.
#pragma once

#include "core/clock.h"
#include "core/store/store.h"
#include "driver/provider_record.h"
#include "driver/provider_views.h"
#include "driver/providers.h"
#include "driver/services.h"
#include "llm/catalog/catalog.h"
#include "llm/credentials/credential.h"
#include "llm/credentials/credential_store.h"
#include "llm/dialect.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace driver::llm_models {

using driver::providers::ProviderRequest;

// Sent to a provider that needs no credential when none is stored; the local server ignores it.
inline constexpr std::string_view PLACEHOLDER_API_KEY = "vellumo-local";

struct ModelsListRequest {
  std::string provider_id = {};
  bool refresh = false;
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(ModelsListRequest& r, F&& field) {
  field("provider_id", r.provider_id);
}

struct KeySetRequest {
  std::string provider_id = {};
  std::string api_key = {};  // stored as given; never part of a message
};

template <class F>
void visit_fields(KeySetRequest& r, F&& field) {
  field("provider_id", r.provider_id);
  field("key", r.api_key);
}

// The provider's model options. With `refresh` the list is fetched and cached; without it
// nothing is fetched: the cache, else the fallback names. A failed fetch is reported in `error`
// with the cache or fallback shown. Refused for an invalid id or an unconfigured provider.
[[nodiscard]] std::expected<driver::providers::LlmModelsView, std::string> llm_models_list(
    Services& services, const ModelsListRequest& request);

// The dialect of the provider's kind; a kind this build does not know is refused, naming it.
[[nodiscard]] std::expected<llm::Dialect, std::string> provider_dialect(const driver::providers::Provider& provider);

// The stored credential of the provider, the placeholder key for an entry that needs none, or a
// refusal: an auth method this build does not know, nothing stored, an unreadable file, or an
// account login that is no longer fresh.
[[nodiscard]] std::expected<llm::credentials::Credential, std::string> resolve_credential(
    const llm::credentials::CredentialStore& credentials, const driver::providers::Provider& provider,
    const std::optional<llm::catalog::ProviderDescriptor>& entry, const core::clock::Clock& clock);

// True when a credential file was removed; the row, when there is one, loses its account label.
[[nodiscard]] std::expected<bool, std::string> llm_sign_out(Services& services, const ProviderRequest& request);

// Stores the key as the provider's API-key file, with or without a row; a row is switched to
// "api_key". The key never appears in a message.
[[nodiscard]] std::expected<void, std::string> llm_key_set_for_slot(Services& services,
                                                                    const KeySetRequest& request);

// Removes the provider's credential file alone: unlike signing out, the row (auth method, account
// label, update time) stays as it is. True when a file existed and was deleted, false when there
// was none.
[[nodiscard]] std::expected<bool, std::string> llm_key_clear(Services& services, const ProviderRequest& request);

}  // namespace driver::llm_models
