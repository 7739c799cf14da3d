// minisign signatures checked with libsodium: the public key and signature files, the Ed25519
// signature over the file (prehashed with BLAKE2b-512 in the "ED" form, the file itself in the
// legacy "Ed" form) and the global signature that binds the trusted comment to it.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id = {};
  std::array<unsigned char, 32> public_key = {};
};

// The key from the text of a minisign public-key file, or from that text in Base64 (the form a
// setting holds); the reason when it is neither.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view text);

// The trusted comment of `signature_file` (the text of a .minisig file, or that text in Base64)
// when it is a valid signature of `data` by `key`, the comment's own signature included; the
// reason when it is not. What the comment must say is the caller's to check.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file,
                                                        std::string_view data);

}  // namespace updater
