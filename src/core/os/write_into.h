// Text already held whole, written out in its parts: to a descriptor, or into what a path names.
// Writing into the path keeps the file itself (its links, mode and owner), so a link's target, a
// named pipe or a device gets the text as a plain `> path` would give it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace core::os {

// All of `text` written to `fd`, however many writes it takes; 0, or the errno of the one that failed.
int write_text(int fd, std::string_view text);

// Every part written to `fd` in order; 0, or the errno of the write that failed.
int write_parts(int fd, std::span<const std::string> parts);

// Opens `path` for writing (links followed; a new file gets 0666 less the umask), empties it and
// writes the parts; 0, or the errno of the open, write or close that failed.
int write_into(const std::filesystem::path& path, std::span<const std::string> parts);

}  // namespace core::os
