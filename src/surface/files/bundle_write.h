// Writing one file inside a bundle folder so that nothing inside the bundle can send the write
// elsewhere: every component below the bundle is opened relative to its parent without
// following links, so a link in a cloned bundle is refused rather than written through.
#pragma once

#include "surface/files/bundle_path.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace surface::files {

struct BundleWriteError {
  enum class Stage { Folder, File };
  Stage stage = Stage::File;  // creating the parent folders, or writing the file itself
  std::string reason = {};    // the system's text, or why a link was refused
};

// Creates the missing folders of `path` (0777 before the umask) and writes `content` to it,
// creating or truncating the file.
std::expected<void, BundleWriteError> write_in_bundle(const std::filesystem::path& bundle, const BundlePath& path,
                                                      std::string_view content);

}  // namespace surface::files
