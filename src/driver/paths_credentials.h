// The credential store of the data-directory rules, opened afresh by every command that needs it.
#pragma once

#include "llm/credentials/credential_store.h"

#include <expected>
#include <string>

namespace driver::paths {

// The store rooted at default_credentials_dir(), or the credential error's display text.
[[nodiscard]] std::expected<llm::credentials::CredentialStore, std::string> open_credential_store();

}  // namespace driver::paths
