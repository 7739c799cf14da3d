// The JSON form of a credential file: one object tagged by "kind", shared with every program
// that reads the credentials folder.
#pragma once

#include "llm/credentials/credential.h"

#include <expected>
#include <string>
#include <string_view>

namespace llm::credentials {

// The file's value, or the reason it is refused. Reasons never quote the file's text, which may
// hold a secret.
[[nodiscard]] std::expected<StoredCredential, std::string> parse_credential_file(std::string_view text);

// The compact object {"key":…,"kind":"api_key"} with no trailing newline, or the encoder's error.
[[nodiscard]] std::expected<std::string, std::string> encode_api_key(std::string_view key);

}  // namespace llm::credentials
