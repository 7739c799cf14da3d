// Reading a bundle folder: its manifest, its entry page, and the walk that lists its files in
// byte order of names, refusing links, special files, too many files or bytes, names that would
// leave the folder once read with slashes, and names a case-insensitive disk would merge.
#pragma once

#include "core/core_error.h"
#include "surface/manifest/manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace surface::install::bundle {

// The limits every caller passes: the install and the build's check.
constexpr std::size_t MAX_FILES = 4096;
constexpr std::uint64_t MAX_BYTES = 67'108'864;

// Which file the walk saw at a path: a copy takes no other.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct BundleFile {
  std::string path = {};     // '/'-separated text below the root, invalid UTF-8 as U+FFFD
  std::uint64_t size = 0;
  std::filesystem::path native = {};  // the same file as the disk names it: what copies use
  FileIdentity seen = {};
};

struct ReadBundle {
  manifest::SurfaceManifest manifest = {};
  std::vector<BundleFile> files = {};
};

core::Result<ReadBundle> read_bundle_with(const std::filesystem::path& root, std::size_t max_files, std::uint64_t max_bytes);

// Appends the regular files below `folder` to `files` in walk order, counting toward the limits.
core::Result<void> collect_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                                 std::size_t max_files, std::uint64_t max_bytes, std::vector<BundleFile>& files,
                                 std::uint64_t& total);

struct CreatedBundle {
  std::filesystem::path folder = {};
  manifest::SurfaceManifest manifest = {};
};

// Writes "surface.json", "index.html" and "README.md" into a new folder named by the id under
// `parent`; never writes over anything that exists.
core::Result<CreatedBundle> create_bundle(const std::filesystem::path& parent, std::string_view id,
                                          std::optional<std::string_view> name);

// "my-tool" → "My Tool": pieces split at '-' and '_', first character upper-cased.
std::string title_case(std::string_view id);

}  // namespace surface::install::bundle
