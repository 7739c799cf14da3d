// Credential files on disk. Messages name paths and system errors only, never a key or token.
#include "llm/credentials/credential_store.h"

#include "core/util/utf8.h"
#include "llm/credentials/credential_file.h"
#include "llm/credentials/private_file.h"

#include "core/util/text.h"

#include <fmt/format.h>

namespace llm::credentials {
namespace {

// Keeps one JSON file per provider id under a root folder, and loads, stores, removes and
// summarises credentials there. Opening prepares the folder before a store is handed out. The
// load, store, remove and summary calls that take text parse it into a ProviderId, then hand over
// to the overload that does the work through private_file. Loading reads the bytes, checks their
// encoding, parses the JSON and converts the result to a Credential; storing checks and trims the
// key, encodes it and writes it.
std::unexpected<LlmError> refuse(std::string message) { return std::unexpected(LlmError::credential(std::move(message))); }

std::string link_refusal(const std::filesystem::path& path) {
  return fmt::format("{} is a symbolic link — Vellumo keeps credentials only in real files and folders, so it "
                     "was neither read nor written",
                     path.string());
}

}  // namespace

Result<CredentialStore> CredentialStore::open(const std::filesystem::path& root) {
  // Compares whole path components: "/home/a/.vellumo/keys" is refused, while
  // "/home/a/.vellumo-keys" passes. This runs before the folder is made, so a refused root leaves
  // nothing on disk.
  for (const auto& component : root) {
    if (component == ".vellumo") return refuse("credential store root must never live under `.vellumo/`");
  }
  auto made = private_file::make_private_dir(root);
  if (!made) {
    switch (made.error().step) {
      case private_file::Step::Link:
        return refuse(link_refusal(root));
      case private_file::Step::Chmod:
        return refuse(fmt::format("failed to chmod 0700 {}: {}", root.string(), made.error().reason));
      // Leaves the switch for the general message below; the other two steps have already returned
      // their own.
      case private_file::Step::Io:
        break;
    }
    return refuse(fmt::format("failed to create credential dir {}: {}", root.string(), made.error().reason));
  }
  // Reached only once the folder has been accepted, so the cleanup never runs in a refused root.
  private_file::remove_abandoned_writes(root);
  return CredentialStore(root);
}

std::filesystem::path CredentialStore::file_of(std::string_view provider_id) const {
  // Trims but does not parse, so it has no error to report: " openai " gives the file name
  // "openai.json".
  return m_root / fmt::format("{}.json", core::util::trim(provider_id));
}

std::filesystem::path CredentialStore::file_of(const ProviderId& provider_id) const {
  return file_of(provider_id.text());
}

Result<std::optional<Credential>> CredentialStore::load(std::string_view provider_id) const {
  auto id = ProviderId::parse(provider_id);
  if (!id) return std::unexpected(id.error());
  return load(*id);
}

Result<std::optional<Credential>> CredentialStore::load(const ProviderId& provider_id) const {
  const auto path = file_of(provider_id);
  auto bytes = private_file::read(path);
  if (!bytes) {
    if (bytes.error().step == private_file::Step::Link) return refuse(link_refusal(path));
    return refuse(fmt::format("failed to read credential {}: {}", path.string(), bytes.error().reason));
  }
  // A successful read without bytes means there is no credential, which callers must tell apart
  // from an error.
  if (!*bytes) return std::nullopt;
  // Checked before parsing, so a broken encoding gets its own message instead of a JSON one.
  if (!core::util::is_valid_utf8(**bytes))
    return refuse(fmt::format("failed to read credential {}: the file is not valid UTF-8 text", path.string()));
  auto stored = parse_credential_file(core::util::trim(**bytes));
  if (!stored)
    return refuse(fmt::format("credential file {} is not a credential Vellumo understands: {}", path.string(),
                              stored.error()));
  // The file parser accepts an empty string as the key; it is this conversion that refuses it,
  // along with control characters.
  auto credential = Credential::try_from(std::move(*stored));
  if (!credential) return std::unexpected(credential.error());
  return std::move(*credential);
}

namespace {

// The result is a view into the caller's text, so it must be used while that text still exists.
Result<std::string_view> storable_key(std::string_view key) {
  const std::string_view trimmed = core::util::trim(key);
  if (trimmed.empty()) return refuse("refusing to store an empty API key");
  // It would be sent in an HTTP header, where a line break starts a header of the key's choosing.
  if (has_control_character(trimmed))
    return refuse("refusing to store an API key that holds a line break or other control character");
  return trimmed;
}

}  // namespace

Result<void> CredentialStore::put_api_key(std::string_view provider_id, std::string_view key) const {
  // The key is looked at before the id, so when both are bad the caller hears about the key. The
  // trimmed view is dropped here because the overload called below checks and trims again.
  if (auto storable = storable_key(key); !storable) return std::unexpected(storable.error());
  auto id = ProviderId::parse(provider_id);
  if (!id) return std::unexpected(id.error());
  return put_api_key(*id, key);
}

Result<void> CredentialStore::put_api_key(const ProviderId& provider_id, std::string_view key) const {
  auto storable = storable_key(key);
  if (!storable) return std::unexpected(storable.error());
  auto encoded = encode_api_key(*storable);
  // A key that is not UTF-8 passes the checks above and fails here, before the file is touched.
  if (!encoded) return refuse(fmt::format("failed to encode credential: {}", encoded.error()));
  // The trimmed key is what gets written: " abc " is stored as {"key":"abc","kind":"api_key"}.
  return write_private(file_of(provider_id), *encoded);
}

Result<bool> CredentialStore::remove(std::string_view provider_id) const {
  auto id = ProviderId::parse(provider_id);
  if (!id) return std::unexpected(id.error());
  return remove(*id);
}

Result<bool> CredentialStore::remove(const ProviderId& provider_id) const {
  const auto path = file_of(provider_id);
  auto removed = private_file::remove(path);
  if (!removed) return refuse(fmt::format("failed to remove credential {}: {}", path.string(), removed.error()));
  return *removed;
}

Result<std::optional<CredentialSummary>> CredentialStore::summary(std::string_view provider_id) const {
  auto id = ProviderId::parse(provider_id);
  if (!id) return std::unexpected(id.error());
  return summary(*id);
}

Result<std::optional<CredentialSummary>> CredentialStore::summary(const ProviderId& provider_id) const {
  // Goes through the full load, so a damaged file or unusable key is an error here too, not an
  // empty summary.
  auto credential = load(provider_id);
  if (!credential) return std::unexpected(credential.error());
  if (!*credential) return std::nullopt;
  return (*credential)->summary();
}

Result<void> CredentialStore::write_private(const std::filesystem::path& path, std::string_view bytes) {
  auto written = private_file::write(path, bytes);
  // Success must return first, since error() may only be called on a failed result.
  if (written) return {};
  switch (written.error().step) {
    case private_file::Step::Link:
      return refuse(link_refusal(path));
    case private_file::Step::Chmod:
      return refuse(fmt::format("failed to chmod 0600 {}: {}", path.string(), written.error().reason));
    case private_file::Step::Io:
      break;
  }
  return refuse(fmt::format("failed to write credential {}: {}", path.string(), written.error().reason));
}

}  // namespace llm::credentials
