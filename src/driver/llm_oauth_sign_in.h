// The account sign-in operation behind the desktop sign-in command. The catalog documents no
// account sign-in, so after checking its input it answers every provider with a refusal.
#pragma once

#include "core/store/store.h"
#include "llm/credentials/credential.h"
#include "llm/credentials/credential_store.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace driver::llm_models {

// Opens a web address in the user's browser, or says why it could not.
using OpenUrl = std::function<std::expected<void, std::string>(std::string_view url)>;

// The summary of the stored login, or a refusal: an invalid id, an unconfigured provider, or
// "{label} does not document an account sign-in flow; use an API key". Writes nothing; the
// opener, the time limit and the cancel flag are not used while no entry documents a flow.
std::expected<::llm::credentials::CredentialSummary, std::string> llm_oauth_sign_in(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& credentials,
    std::string_view provider_id, const OpenUrl& open_url, std::chrono::seconds time_limit,
    const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace driver::llm_models
