// Creating a folder with its missing parents through the OS table (0777 before the umask).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace surface::files {

// Nothing, or the system's text for the first folder that could not be made.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);

// Text of a path for the user: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace surface::files
