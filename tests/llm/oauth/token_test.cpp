/*
 * Checks when a stored credential may be used as it is. Each case hands ensure_fresh a credential
 * and a clock value, and no OAuth configuration, so a login that needs refreshing shows up as an
 * error.
 */
#include "llm/oauth/token.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using llm::credentials::Credential;
using llm::oauth::token::ensure_fresh;

Credential login(std::optional<std::uint64_t> expires_at) {
  return {.value = Credential::OAuth{.access = "tok", .expires_at = expires_at}};
}

TEST(EnsureFresh, UsesALoginOnlyWhileItsExpiryIsMoreThanAMinuteAhead) {
  constexpr std::uint64_t now = 1'700'000'000;
  // With the clock at most - 10, adding 60 stops at the maximum, which the expiry does not exceed,
  // so the login is refused. Wrapping round would give 49 and accept it.
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* what;
    Credential credential;
    std::uint64_t now;
    bool used;
  } cases[] = {
      {"api key", Credential{.value = Credential::ApiKey{.key = "k"}}, now, true},
      {"no expiry", login(std::nullopt), most, true},
      {"61 s ahead", login(now + 61), now, true},
      {"60 s ahead", login(now + 60), now, false},
      {"expiring now", login(now), now, false},
      {"expiry 0", login(0), now, false},
      {"largest expiry", login(most), now, true},
      {"largest expiry, clock near the end", login(most), most - 10, false},  // the margin saturates
  };
  for (const auto& c : cases) {
    // The clock is passed in, so the 60 s and 61 s edges are exact.
    auto result = ensure_fresh(std::nullopt, c.credential, c.now);
    EXPECT_EQ(result.has_value(), c.used) << c.what;
    if (result) {
      EXPECT_EQ(result->secret(), c.credential.secret()) << c.what;
    } else {
      EXPECT_EQ(result.error().text(),
                "credential problem: the account login needs refreshing but this provider has no OAuth configuration")
          << c.what;
    }
  }
}

}  // namespace
