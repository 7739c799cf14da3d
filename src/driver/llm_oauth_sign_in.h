// The account sign-in operation behind the desktop sign-in command. The catalog documents no
// account sign-in, so after checking its input it answers every provider with a refusal.
#pragma once

#include "driver/providers.h"
#include "driver/services.h"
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

struct SignInRequest {
  std::string provider_id = {};
  OpenUrl open_url = {};
  std::chrono::seconds time_limit = {};
  std::shared_ptr<std::atomic<bool>> cancel = {};
};

// The summary of the stored login, or a refusal: an invalid id, an unconfigured provider, or
// "{label} does not document an account sign-in flow; use an API key". Writes nothing; the
// opener, the time limit and the cancel flag are not used while no entry documents a flow.
[[nodiscard]] std::expected<llm::credentials::CredentialSummary, std::string> llm_oauth_sign_in(
    Services& services, const SignInRequest& request);

}  // namespace driver::llm_models
