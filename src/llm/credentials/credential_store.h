// The credentials folder as a value: one "{provider_id}.json" per provider with a credential.
// Opened anew by every command, which deletes what writes killed before their rename left; beyond
// that the store only opens files of ids it is given.
#pragma once

#include "llm/credentials/credential.h"
#include "llm/credentials/provider_id.h"
#include "llm/llm_error.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace llm::credentials {

class CredentialStore {
 public:
  // Creates the folder when missing and sets it to 0700, then deletes the temporaries of killed
  // writes; refuses a root under ".vellumo" and a root that is a symbolic link.
  [[nodiscard]] static Result<CredentialStore> open(const std::filesystem::path& root);

  [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
  // The file of a provider id (trimmed), whether or not it exists.
  [[nodiscard]] std::filesystem::path file_of(std::string_view provider_id) const;
  [[nodiscard]] std::filesystem::path file_of(const ProviderId& provider_id) const;

  // Each operation comes twice: for an id as given, which it checks first, and for one already
  // parsed, which it does not check again.

  // The provider's credential; none when it has no file. An unreadable or unknown file is an error.
  [[nodiscard]] Result<std::optional<Credential>> load(std::string_view provider_id) const;
  [[nodiscard]] Result<std::optional<Credential>> load(const ProviderId& provider_id) const;
  // Stores the trimmed key as the provider's API-key file, replacing whatever it had; the key is
  // checked before the id.
  [[nodiscard]] Result<void> put_api_key(std::string_view provider_id, std::string_view key) const;
  [[nodiscard]] Result<void> put_api_key(const ProviderId& provider_id, std::string_view key) const;
  // True when a file was deleted, false when there was none.
  [[nodiscard]] Result<bool> remove(std::string_view provider_id) const;
  [[nodiscard]] Result<bool> remove(const ProviderId& provider_id) const;
  // What may be shown of the stored credential; none when there is none; load's errors unchanged.
  [[nodiscard]] Result<std::optional<CredentialSummary>> summary(std::string_view provider_id) const;
  [[nodiscard]] Result<std::optional<CredentialSummary>> summary(const ProviderId& provider_id) const;

  // Replaces the file atomically with mode 0600 from the first byte.
  [[nodiscard]] static Result<void> write_private(const std::filesystem::path& path, std::string_view bytes);

 private:
  explicit CredentialStore(std::filesystem::path root) : m_root(std::move(root)) {}
  std::filesystem::path m_root;
};

}  // namespace llm::credentials
