// POSIX file operations for secrets, wrapped once: errno becomes text here and nowhere else.
// No operation follows a symbolic link at the path it is given.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace llm::credentials::private_file {

enum class Step { Link, Io, Chmod };  // Io: the operation itself failed

struct Failure {
  Step step = Step::Io;
  std::string reason = {};  // the system's description; empty for Step::Link
};

// Writes a temporary 0600 file beside `path`, syncs it and renames it into place, so the secret
// is never readable by others and a reader never sees half a file. A link at `path` is refused.
std::expected<void, Failure> write(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes; none when it does not exist. A link is refused with Step::Link.
std::expected<std::optional<std::string>, Failure> read(const std::filesystem::path& path);

// True when the entry was removed (a link itself, never its target), false when there was none.
std::expected<bool, std::string> remove(const std::filesystem::path& path);

// Deletes the temporaries that writes killed before their rename left in `folder` (a secret each,
// which no read would find and no removal would clear), once their writer has ended.
void remove_abandoned_writes(const std::filesystem::path& folder);

// Creates the folder and its missing parents, then sets the folder itself to 0700. A link at
// `path` is refused with Step::Link; Step::Io means creation failed.
std::expected<void, Failure> make_private_dir(const std::filesystem::path& path);

}  // namespace llm::credentials::private_file
