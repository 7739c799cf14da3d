// The curated index of official surfaces ("index.json"): its closed-world reader and rules. An
// index that breaks one rule is refused whole; nothing partial is ever taken from it.
#pragma once

#include "surface/repo/address.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::curated_index {

inline constexpr std::array<std::string_view, 8> HOST_DOORS = {
    "host.pty", "host.background", "host.storage", "host.context", "host.chat.send", "host.form", "tool.notify",
    "host.secret"};

inline constexpr std::size_t MAX_INDEX_BYTES = 524288;
inline constexpr std::size_t MAX_ENTRIES = 64;

struct OfficialEntry {
  std::string id = {};
  std::string name = {};
  repo::GithubRepo repo = {};
  std::string description = {};
  std::vector<std::string> doors = {};
  std::optional<std::string> ref = {};
};

struct RegistryIndex {
  std::uint32_t version = 1;
  std::vector<OfficialEntry> entries = {};
};

// "the surface index was refused, so nothing official was taken from it: {reason}"
std::string refused(std::string_view reason);

// The accepted index, or the refusal naming the first rule broken.
std::expected<RegistryIndex, std::string> parse_index(std::string_view text);

}  // namespace surface::curated_index
