// The file-system steps of bundles and installs, through the OS table and never following a
// link: making folders, removing a tree, reading a small file, copying one file. Each returns
// 0 or the errno of the step that failed; the callers compose the messages.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace surface::install::files {

// errno-style code for "a path with a NUL byte", refused before any system call.
constexpr int PATH_HAS_NUL = EINVAL;

// The folder and its missing parents; an existing folder (or a link to one) is fine, anything
// else in the way is ENOTDIR.
int make_directories(const std::filesystem::path& path, mode_t mode = 0777);

// Whether anything (a link included) is at the path.
bool exists(const std::filesystem::path& path);

// Removes the path and everything below it; links are removed, never followed. Nothing there is 0.
int remove_tree(const std::filesystem::path& path);

// A regular file's bytes, at most `limit` of them (EFBIG beyond). Opened without blocking, so a
// FIFO never hangs the reader; anything but a regular file is EINVAL.
int read_file(const std::filesystem::path& path, std::size_t limit, std::string& out);

// Copies a regular file into a new file `to` (never an existing one) and sets its bits whole
// through the new file's descriptor. `failed_step` tells which side failed: 's' the source,
// 'd' the destination, 'm' the mode.
int copy_file(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode, char& failed_step);

// The system's text for an errno value.
std::string error_text(int code);

}  // namespace surface::install::files
