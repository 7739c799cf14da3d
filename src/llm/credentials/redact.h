// Keeping the credential of a call out of the texts a provider sends back: chat errors and
// model-list errors alike pass through here before they leave the provider layer.
#pragma once

#include <string>
#include <string_view>

namespace llm::credentials {

// Replaces every occurrence of the trimmed secret in `message` by "[redacted]"; a secret shorter
// than four bytes after trimming is left alone, since it would blank out ordinary words.
void redact_secret(std::string& message, std::string_view secret);

}  // namespace llm::credentials
