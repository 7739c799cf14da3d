// Conversion from the file form keeps the in-memory invariant in one place.
#include "llm/credentials/credential.h"

#include "core/util/text.h"

#include <algorithm>

namespace llm::credentials {
namespace {

// Turns the file form of a credential into the in-memory form and answers what may be asked of it.
// API keys and access tokens pass through one check that trims them and refuses empty text and
// control characters. The accessors afterwards only pick the active alternative of the variant and
// do not check its values again.
Result<std::string> usable_secret(std::string_view raw) {
  const std::string_view secret = core::util::trim(raw);
  if (secret.empty()) return std::unexpected(LlmError::credential("refusing to use an empty credential"));
  if (has_control_character(secret))
    return std::unexpected(
        LlmError::credential("refusing to use a credential that holds a line break or other control character"));
  return std::string(secret);
}

}  // namespace

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Where plain char is signed, the UTF-8 byte 0xC3 would be -61 and count as below 0x20, so
    // accented text would be refused without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

Result<Credential> Credential::try_from(StoredCredential stored) {
  if (auto* api = std::get_if<StoredCredential::ApiKey>(&stored.value)) {
    auto key = usable_secret(api->key);
    if (!key) return std::unexpected(key.error());
    return Credential{.value = ApiKey{.key = std::move(*key)}};
  }
  // The variant has two alternatives, so whatever is not an API key is an account login here.
  auto& login = std::get<StoredCredential::OAuth>(stored.value);
  auto access = usable_secret(login.access);
  if (!access) return std::unexpected(access.error());
  return Credential{.value = OAuth{
                        .access = std::move(*access),
                        .refresh = core::util::trimmed_or_none(login.refresh),
                        .expires_at = login.expires_at,
                        .account_label = core::util::trimmed_or_none(login.account_label),
                    }};
}

AuthKind Credential::kind() const {
  return std::holds_alternative<ApiKey>(value) ? AuthKind::ApiKey : AuthKind::OAuth;
}

// The reference points into this credential and must not outlive it or a change of its value.
const std::string& Credential::secret() const {
  if (const auto* api = std::get_if<ApiKey>(&value)) return api->key;
  return std::get<OAuth>(value).access;
}

CredentialSummary Credential::summary() const {
  if (std::holds_alternative<ApiKey>(value)) return {.kind = AuthKind::ApiKey};
  const auto& login = std::get<OAuth>(value);
  return {.kind = AuthKind::OAuth, .expires_at = login.expires_at, .account_label = login.account_label};
}

}  // namespace llm::credentials
