// The freshness rule for stored account logins: a pure function of the login and the clock.
#include "llm/oauth/token.h"

#include <limits>

namespace llm::oauth::token {

bool is_fresh(const credentials::Credential& credential, std::uint64_t now_secs) {
  const auto* login = std::get_if<credentials::Credential::OAuth>(&credential.value);
  if (!login || !login->expires_at) return true;
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t horizon = now_secs > most - FRESHNESS_MARGIN_SECS ? most : now_secs + FRESHNESS_MARGIN_SECS;
  return *login->expires_at > horizon;
}

Result<credentials::Credential> ensure_fresh(const std::optional<catalog::OAuthSettings>& settings,
                                             credentials::Credential credential, std::uint64_t now_secs) {
  if (is_fresh(credential, now_secs)) return credential;
  // Settings, were an entry to carry them, would name a renewal endpoint; the settings type has
  // none yet, so a stale login is refused either way and the stored file is left alone.
  (void)settings;
  return std::unexpected(
      LlmError::credential("the account login needs refreshing but this provider has no OAuth configuration"));
}

}  // namespace llm::oauth::token
