// The last accepted download, kept as "registry/index.json" in the data directory, and the
// snapshot callers see: the index just fetched, else the cached copy, else nothing, with a note.
#pragma once

#include "surface/curated_index/fetch.h"
#include "surface/curated_index/index.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace surface::curated_index::cache {

struct RegistrySnapshot {
  RegistryIndex index = {};
  std::string source = {};  // "network", "cache" or "missing"
  std::string note = {};
  std::optional<std::uint64_t> cached_at = {};  // seconds since 1970
  std::optional<std::string> fetch_error = {};
};

std::filesystem::path cache_path(const std::filesystem::path& data_dir);

// None when there is no cache file; else the index with its modification time (0 when unknown).
std::expected<std::optional<std::pair<RegistryIndex, std::uint64_t>>, std::string> read_cache(
    const std::filesystem::path& data_dir);

// Writes through a unique temporary file beside the cache and renames it into place.
std::expected<std::filesystem::path, std::string> write_cache(const std::filesystem::path& data_dir, std::string_view text);

// Never fails: every failure ends up in the snapshot's source, note and fetch_error.
RegistrySnapshot load_live(const std::filesystem::path& data_dir);
RegistrySnapshot load_live_with(const std::filesystem::path& data_dir, std::string_view address,
                                const fetch::FetchOptions& options);

}  // namespace surface::curated_index::cache

namespace surface::curated_index {

// One official entry with where the index came from; as JSON, cached_at is left out when absent.
struct OfficialLookup {
  std::string id, name, repo, url;
  std::optional<std::string> ref_name;
  std::string description;
  std::vector<std::string> doors;
  std::string source, note;
  std::optional<std::uint64_t> cached_at;

  static OfficialLookup of(const OfficialEntry& entry, const cache::RegistrySnapshot& snapshot);
  std::string to_json() const;
};

}  // namespace surface::curated_index
