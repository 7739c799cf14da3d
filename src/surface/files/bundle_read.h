// Reading one file inside a bundle folder so that nothing inside the bundle can send the read
// elsewhere: every name of the path is opened below its parent without following a link.
#pragma once

#include "surface/files/bundle_path.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace surface::files {

struct BundleReadError {
  enum class Stage { Open, NotAFile, TooLarge, Read };
  Stage stage = Stage::Open;
  std::string reason = {};  // Open and Read: the system's text, or why a link was refused
  std::uint64_t size = 0;   // TooLarge: the file's size
};

// The bytes of the regular file at `path`, when it holds at most `limit` of them.
std::expected<std::string, BundleReadError> read_in_bundle(const std::filesystem::path& bundle, const BundlePath& path,
                                                           std::uint64_t limit);

}  // namespace surface::files
