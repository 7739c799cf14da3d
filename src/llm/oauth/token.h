// Freshness of a stored account login. No catalog entry carries the settings needed to renew a
// login, so one that is not fresh is refused rather than used past its expiry.
#pragma once

#include "llm/catalog/catalog.h"
#include "llm/credentials/credential.h"
#include "llm/llm_error.h"

#include <cstdint>
#include <optional>

namespace llm::oauth::token {

// A login counts as fresh while its expiry lies more than this far ahead.
inline constexpr std::uint64_t FRESHNESS_MARGIN_SECS = 60;

// True for an API key, a login without expiry, or one expiring after now + the margin (saturating).
[[nodiscard]] bool is_fresh(const credentials::Credential& credential, std::uint64_t now_secs);

// The credential to use, or a credential error when the login needs renewing.
[[nodiscard]] Result<credentials::Credential> ensure_fresh(const std::optional<catalog::OAuthSettings>& settings,
                                             credentials::Credential credential, std::uint64_t now_secs);

}  // namespace llm::oauth::token
