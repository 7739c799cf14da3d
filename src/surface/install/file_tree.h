// The file-system steps of bundles and installs, through the OS table and never following a
// link: making folders, removing a tree, reading a small file, copying one file. Each returns
// 0 or the errno of the step that failed; the callers compose the messages.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include <filesystem>
#include <string>
#include <vector>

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

// errno-style code for a source that is not the file the walk saw (or a folder on its way that
// is no longer a folder), or whose size moved.
constexpr int FILE_CHANGED = ESTALE;

// What the walk saw of a source file.
struct SeenFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// The open folders from `root` down to the last one asked for, each name opened below its parent
// without following a link. The next folder is reached from the deepest one the two share, so
// going through a bundle's folders in walk order opens each once, however deep it lies.
class FolderChain {
 public:
  explicit FolderChain(int root) : m_root(root) {}
  ~FolderChain();
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // The folder `relative` below the root (empty: the root itself), owned by the chain until the
  // next call; -1 with errno set when one of its names cannot be opened.
  int open(const std::filesystem::path& relative);

 private:
  void close_below(std::size_t depth);

  int m_root;
  std::vector<std::string> m_names;
  std::vector<int> m_fds;  // m_fds[i] is the folder m_names[0..i]
};

// Copies the file `name` below the open folder `folder` into a new file `to` (never an existing
// one) and sets its bits whole through the new file's descriptor. Exactly `seen.size` bytes of
// the very file the walk saw are copied: a link or another file there, or a size that moved before or
// during the copy, is FILE_CHANGED. `failed_step` tells which side failed: 's' the source,
// 'd' the destination, 'm' the mode.
int copy_file(int folder, const std::string& name, const SeenFile& seen, const std::filesystem::path& to, mode_t mode,
              char& failed_step);

// The system's text for an errno value.
std::string error_text(int code);

}  // namespace surface::install::files
