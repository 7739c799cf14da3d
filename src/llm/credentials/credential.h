// A credential in memory (an API key or an account login) and what may be shown of it.
// Credential and StoredCredential hold secrets: they get no visit_fields and no printer.
#pragma once

#include "llm/dialect.h"
#include "llm/llm_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace llm::credentials {

// What a view or an event may carry of a credential: never the key or token.
struct CredentialSummary {
  AuthKind kind = AuthKind::ApiKey;
  std::optional<std::uint64_t> expires_at = {};     // account logins only, seconds since 1970
  std::optional<std::string> account_label = {};  // account logins only
};

// The file form, exactly as read: nothing trimmed yet.
struct StoredCredential {
  struct ApiKey {
    std::string key = {};
  };
  struct OAuth {
    std::string access = {};
    std::optional<std::string> refresh = {};
    std::optional<std::uint64_t> expires_at = {};
    std::optional<std::string> account_label = {};
  };
  std::variant<ApiKey, OAuth> value = ApiKey{};
};

// Invariant: the key or access token is trimmed, non-empty and free of control characters;
// refresh and account_label are trimmed and absent rather than empty.
struct Credential {
  struct ApiKey {
    std::string key = {};
  };
  struct OAuth {
    std::string access = {};
    std::optional<std::string> refresh = {};
    std::optional<std::uint64_t> expires_at = {};  // seconds since 1970
    std::optional<std::string> account_label = {};
  };
  std::variant<ApiKey, OAuth> value = ApiKey{};

  // Trims the stored values; fails on an empty key or token, or one that holds a control character.
  [[nodiscard]] static Result<Credential> try_from(StoredCredential stored);

  [[nodiscard]] AuthKind kind() const;
  // The API key or the access token: what a request authenticates with.
  [[nodiscard]] const std::string& secret() const;
  [[nodiscard]] CredentialSummary summary() const;
};

// True when `text` holds a byte below 0x20 or DEL: such a secret would break an HTTP header.
[[nodiscard]] bool has_control_character(std::string_view text);

}  // namespace llm::credentials
