/*
 * Deletes a provider's credential through the store, trimming and validating the id first so that
 * a malformed one never reaches remove; finding nothing to delete is a success with the value
 * false.
 */
#include "key_clear.h"

#include "core/util/text.h"
#include "llm/credentials/provider_id.h"

namespace driver::llm_models {

std::expected<bool, std::string> llm_key_clear(const ::llm::credentials::CredentialStore& credentials,
                                               std::string_view provider_id) {
  std::string_view id = util::trim(provider_id);
  if (auto valid = ::llm::credentials::validate_provider_id(id); !valid) return std::unexpected(valid.error().text());
  auto removed = credentials.remove(id);
  if (!removed) return std::unexpected(removed.error().text());
  return *removed;
}

}  // namespace driver::llm_models
