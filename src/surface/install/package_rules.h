// How a bundle becomes a package: which files are programs (0755, the rest 0644), the manifest
// as it is stored, and the refusal of two paths a case-insensitive disk would merge.
#pragma once

#include "core/core_error.h"
#include "surface/manifest/manifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace surface::install {

constexpr unsigned PROGRAM_MODE = 0755;
constexpr unsigned FILE_MODE = 0644;

struct BundleEntry {
  std::string path = {};  // '/'-separated, relative to the bundle, its bytes as the disk names it
  std::uint64_t size = 0;
};

// Full Unicode lower case, then every '\' as '/': two paths are one package path when equal so.
std::string folded(std::string_view text);

// The trimmed backend command, then the trimmed cli command, for those present.
std::vector<std::string> declared_programs(const manifest::SurfaceManifest& manifest);

// The folded path equals a folded declared program.
bool is_declared_program(const manifest::SurfaceManifest& manifest, std::string_view relative_path);

// The bits a copied file gets: PROGRAM_MODE for a declared program, FILE_MODE otherwise.
unsigned mode_for(const manifest::SurfaceManifest& manifest, std::string_view relative_path);

// Sets the file's bits whole, through a descriptor opened without following a link.
// Fails at `error_path` with "cannot set the permissions of '{path}': {error}".
core::Result<void> apply_modes(const std::filesystem::path& error_path, const std::filesystem::path& folder,
                               const manifest::SurfaceManifest& manifest, std::string_view relative_path);

// Sets `file`'s bits whole, as apply_modes does, naming `shown` in the message.
core::Result<void> apply_mode_to(const std::filesystem::path& error_path, const std::filesystem::path& file, unsigned mode,
                                 std::string_view shown);

// The command trimmed; the root changes nothing.
std::string normalized_command(const std::filesystem::path& bundle_root, std::string_view command);

// A copy with both commands normalized; everything else, args included, unchanged.
manifest::SurfaceManifest normalized_manifest(const std::filesystem::path& bundle_root,
                                              const manifest::SurfaceManifest& manifest);

// The first entry whose folded path an earlier entry already had, as a Surface error at `error_path`.
core::Result<void> check_case_collisions(const std::filesystem::path& error_path, const std::vector<BundleEntry>& entries);

}  // namespace surface::install
