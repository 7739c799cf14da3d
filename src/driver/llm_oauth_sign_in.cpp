// Account sign-in: input checks, then the refusal that every catalog entry earns today.
#include "driver/llm_oauth_sign_in.h"

#include "driver/providers.h"
#include "core/util/expected.h"

#include <fmt/format.h>

namespace driver::llm_models {

std::expected<llm::credentials::CredentialSummary, std::string> llm_oauth_sign_in(Services& services,
                                                                               const SignInRequest& request) {
  auto id = driver::providers::checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto row = driver::providers::configured_provider(services.store, *id);
  if (!row) return core::util::propagate(row);
  const auto entry = driver::providers::descriptor_for_row(*row);
  if (!entry) return std::unexpected(fmt::format("provider '{}' has no catalog descriptor", id->text()));
  // A flow would need the entry's sign-in settings; no entry carries any (OAuthSettings holds
  // none), so every provider, local and custom included, gets the refusal.
  return std::unexpected(fmt::format("{} does not document an account sign-in flow; use an API key", entry->label));
}

}  // namespace driver::llm_models
