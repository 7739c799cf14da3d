// Provider ids name credential files and rows, so the rule keeps them plain file names.
#include "llm/credentials/provider_id.h"

#include "core/util/text.h"

#include <fmt/format.h>

namespace llm::credentials {
namespace {

bool allowed(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'; }

}  // namespace

Result<void> validate_provider_id(std::string_view id) {
  const std::string_view trimmed = core::util::trim(id);
  if (trimmed.empty()) return std::unexpected(LlmError::credential("provider id must not be empty"));
  // Counted in characters before any is looked at, so a long id of accented letters is "too long".
  if (core::util::utf8_length(trimmed) > 64)
    return std::unexpected(LlmError::credential("provider id must be at most 64 characters"));
  if (trimmed == "." || trimmed == "..")
    return std::unexpected(LlmError::credential(fmt::format("provider id '{}' is not a valid name", trimmed)));
  for (const char c : trimmed) {
    if (!allowed(c))
      return std::unexpected(LlmError::credential(fmt::format(
          "provider id '{}' may only contain lowercase letters, digits, '-', '_' and '.'", trimmed)));
  }
  return {};
}

Result<ProviderId> ProviderId::parse(std::string_view text) {
  if (auto valid = validate_provider_id(text); !valid) return std::unexpected(valid.error());
  return ProviderId(std::string(core::util::trim(text)));
}

}  // namespace llm::credentials
