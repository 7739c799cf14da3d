// Opening the credentials folder named by the data-directory rules, with the error as its text.
#include "driver/paths_credentials.h"

#include "driver/paths.h"

namespace driver::paths {

std::expected<llm::credentials::CredentialStore, std::string> open_credential_store() {
  auto store = llm::credentials::CredentialStore::open(default_credentials_dir());
  if (!store) return std::unexpected(store.error().text());
  return std::move(*store);
}

}  // namespace driver::paths
