// Replacement runs left to right and never looks inside what it put in.
#include "llm/credentials/redact.h"

#include "core/util/text.h"

namespace llm::credentials {

void redact_secret(std::string& message, std::string_view secret) {
  const std::string_view needle = core::util::trim(secret);
  if (needle.size() < 4) return;
  constexpr std::string_view replacement = "[redacted]";
  std::size_t at = message.find(needle);
  while (at != std::string::npos) {
    message.replace(at, needle.size(), replacement);
    at = message.find(needle, at + replacement.size());
  }
}

}  // namespace llm::credentials
