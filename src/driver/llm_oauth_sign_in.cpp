// Account sign-in: input checks, then the refusal that every catalog entry earns today.
#include "driver/llm_oauth_sign_in.h"

#include "driver/llm.h"
#include "core/util/expected.h"

#include <fmt/format.h>

namespace driver::llm_models {

std::expected<::llm::credentials::CredentialSummary, std::string> llm_oauth_sign_in(
    const core::store::Store& store, const ::llm::credentials::CredentialStore& /*credentials*/,
    std::string_view provider_id, const OpenUrl& /*open_url*/, std::chrono::seconds /*time_limit*/,
    const std::shared_ptr<std::atomic<bool>>& /*cancel*/) {
  auto id = driver::llm::checked_provider_id(provider_id);
  if (!id) return util::propagate(id);
  auto row = driver::llm::configured_provider(store, *id);
  if (!row) return util::propagate(row);
  const auto entry = driver::llm::descriptor_for_row(*row);
  if (!entry) return std::unexpected(fmt::format("provider '{}' has no catalog descriptor", *id));
  // A flow would need the entry's sign-in settings; no entry carries any (OAuthSettings holds
  // none), so every provider, local and custom included, gets the refusal.
  return std::unexpected(fmt::format("{} does not document an account sign-in flow; use an API key", entry->label));
}

}  // namespace driver::llm_models
