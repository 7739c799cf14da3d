// Removing a provider's stored credential file, for `vellumo key-clear` alone: unlike signing
// out, it leaves the provider's row (auth method, account label, update time) as it is.
#pragma once

#include "llm/credentials/credential_store.h"

#include <expected>
#include <string>
#include <string_view>

namespace driver::llm_models {

// True when a credential file existed and was deleted, false when there was none; an invalid id
// or a file-system failure as the provider error's display text.
std::expected<bool, std::string> llm_key_clear(const ::llm::credentials::CredentialStore& credentials,
                                               std::string_view provider_id);

}  // namespace driver::llm_models
