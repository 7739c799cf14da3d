// The rule for provider ids, applied by every provider operation before it touches a file or a row.
#pragma once

#include "llm/llm_error.h"

#include <string>
#include <string_view>
#include <utility>

namespace llm::credentials {

// A provider id that passed the rule, trimmed. An operation parses the id it is given once and
// passes this on, so nothing below it checks the id again.
class ProviderId {
 public:
  // The trimmed id, or validate_provider_id's refusal.
  [[nodiscard]] static Result<ProviderId> parse(std::string_view text);

  const std::string& text() const { return m_text; }
  bool operator==(const ProviderId&) const = default;

 private:
  explicit ProviderId(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
};

// Succeeds when the trimmed id is 1 to 64 characters of a-z, 0-9, '-', '_' and '.', and not "." or "..".
// Only checks: the caller trims the id it goes on to use.
[[nodiscard]] Result<void> validate_provider_id(std::string_view id);

}  // namespace llm::credentials
