/*
 * Reads minisign key and signature texts, plain or wrapped in Base64, and checks a signature with
 * libsodium. Both entry points unwrap the text, split it into lines and decode the fixed-size
 * binary fields by offset, testing each size before any byte is read. Verification then runs in
 * two stages with the same key: first the data, then the trusted comment, which is returned only
 * when both hold.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace updater {
namespace {

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  // Three bytes for each four characters, plus three for what the division drops: the 56
  // characters of a 42-byte key get 45 bytes. The spare also keeps the buffer non-empty for empty
  // text.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the end must be compared with the end of the text to refuse trailing characters.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A setting or a manifest may carry the file in Base64; the file itself starts with its comment.
std::optional<std::string> file_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  // No characters are ignored in decoding, so the blanks and newlines around the text had to be
  // trimmed first.
  auto decoded = base64(text);
  if (!decoded) return std::nullopt;
  std::string decoded_text(decoded->begin(), decoded->end());
  if (!decoded_text.starts_with("untrusted comment:")) return std::nullopt;
  return decoded_text;
}

// sodium_init returns 1 when the library is already running, so repeated calls pass and only a
// negative result is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key(std::string_view text) {
  const auto file = file_text(text);
  if (!file) return std::unexpected(std::string("the update key is not a minisign public key"));
  const auto lines = lines_of(*file);
  const auto bytes = lines.size() >= 2 ? base64(lines[1]) : std::nullopt;
  // The 42 bytes are two algorithm letters, an 8-byte key id and the 32-byte key, hence the copies
  // from offsets 2 and 10. The size test comes first so that the index reads stay in range.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("the update key is not a minisign Ed25519 public key"));
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file,
                                                        std::string_view data) {
  if (!ensure_sodium()) return std::unexpected(std::string("libsodium could not start"));
  const auto file = file_text(signature_file);
  if (!file) return std::unexpected(std::string("the update's signature is not a minisign signature"));
  const auto lines = lines_of(*file);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string("the update's signature is not a minisign signature"));
  const auto signature = base64(lines[1]);
  const auto global = base64(lines[3]);
  // The first blob is 74 bytes: two letters, the 8-byte key id and a 64-byte signature. The global
  // one is a bare 64-byte signature.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the update's signature is not a minisign signature"));
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
  // The key id is only a label and proves nothing by itself; comparing it first lets a wrong key
  // be told apart from a changed file.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0)
    return std::unexpected(std::string("the update was signed with another key than the trusted one"));
  const unsigned char* detached = signature->data() + 10;

  bool good = false;
  if (prehashed) {
    // An unkeyed digest of 64 bytes. Its length is part of the BLAKE2b parameters, so a shorter
    // one would be a different hash and not a prefix of this one.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(detached, digest, sizeof digest, key.public_key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(detached, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                       key.public_key.data()) == 0;
  }
  if (!good) return std::unexpected(std::string("the update's signature does not match the downloaded file"));

  // The trusted comment is signed together with the signature, so neither can be swapped.
  const std::string_view comment = lines[2].substr(trusted_prefix.size());
  // The signed message is the 64 signature bytes without the letters and key id, followed by the
  // comment without its prefix. Changing either part of that layout makes genuine signatures fail.
  std::vector<unsigned char> signed_comment(detached, detached + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.public_key.data()) != 0)
    return std::unexpected(std::string("the update's trusted comment does not match its signature"));
  return std::string(comment);
}

}  // namespace updater
