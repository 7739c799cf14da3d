/*
 * Does the disk work of an install through the os() call layer: making folder paths, removing
 * trees, reading a whole file under a limit, and copying one file that was seen earlier. Most
 * functions return 0 or an error code, either an errno value or PATH_HAS_NUL or FILE_CHANGED,
 * while FolderChain::open returns a descriptor or -1. FolderChain goes down from an open root one
 * name at a time without following links, and yields the kind of open folder copy_file reads from.
 */
#include "surface/install/file_tree.h"

#include "core/os/os_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace surface::install::files {
namespace {

using core::os::os;

// c_str() ends at the first NUL, so a system call would act on a shorter path than the one given,
// such as "a" for "a\0b".
bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Falls back to EIO because a 0 returned from a failed call would read as success.
int last_error() { return errno ? errno : EIO; }

// Closes its descriptor on every early return; setting fd to -1 gives up that duty.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) os().close(fd);
  }
};

// Empties the folder open at `fd`, then the caller removes the folder itself.
int remove_contents(int fd) {
  // On success the stream owns `fd` and closedir closes it; on failure `fd` is still ours to
  // close.
  DIR* folder = os().fdopendir(fd);
  if (folder == nullptr) {
    const int error = last_error();
    os().close(fd);
    return error;
  }
  // All names are read before anything is deleted, since removing entries during a listing can
  // change what readdir returns.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = os().readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = errno;
  for (const auto& name : names) {
    if (error) break;
    struct stat info {};
    if (os().fstatat(dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished meanwhile is already what we want, so it is no error.
      if (errno != ENOENT) error = last_error();
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW makes this fail if a link replaced the folder after the stat, so nothing
      // outside the tree is emptied.
      const int child = os().openat(dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      if (child < 0) {
        error = last_error();
        break;
      }
      error = remove_contents(child);
      if (!error && os().unlinkat(dirfd(folder), name.c_str(), AT_REMOVEDIR) != 0) error = last_error();
    } else if (os().unlinkat(dirfd(folder), name.c_str(), 0) != 0 && errno != ENOENT) {
      error = last_error();
    }
  }
  os().closedir(folder);
  return error;
}

}  // namespace

// Works on the text of the path, from its end up to the first folder that exists, then down
// again: splitting a path object per level would cost a deep folder its depth squared.
int make_directories(const std::filesystem::path& path, mode_t mode) {
  if (has_nul(path)) return PATH_HAS_NUL;
  const std::string& text = path.native();
  if (text.empty()) return ENOENT;
  // For "a/b/c" where only "a" exists, the climb stores 5 and 3 and stops at "a"; the reverse loop
  // then makes "a/b" before "a/b/c".
  std::vector<std::size_t> missing;  // ends of the prefixes to make, deepest first
  for (std::size_t end = text.find_last_not_of('/') + 1; end > 0;) {
    const std::string prefix = text.substr(0, end);
    struct stat info {};
    if (os().stat(prefix.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return ENOTDIR;
      break;
    }
    missing.push_back(end);
    const std::size_t slash = text.rfind('/', end - 1);
    if (slash == std::string::npos) break;
    end = text.find_last_not_of('/', slash) + 1;  // 0 once only the root is left
  }
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    const std::string prefix = text.substr(0, *end);
    if (os().mkdir(prefix.c_str(), mode) == 0) continue;
    const int error = last_error();
    struct stat info {};
    // Another process may have made it meanwhile.
    if (error == EEXIST && os().stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return ENOTDIR;
    }
    return error;
  }
  return 0;
}

// Uses lstat, so a link whose target is gone still counts as existing.
bool exists(const std::filesystem::path& path) {
  if (has_nul(path)) return false;
  struct stat info {};
  return os().lstat(path.c_str(), &info) == 0;
}

// A path that is not there counts as removed, and a link is unlinked itself, leaving its target
// alone. The first error stops the work, with the tree possibly half removed.
int remove_tree(const std::filesystem::path& path) {
  if (has_nul(path)) return PATH_HAS_NUL;
  struct stat info {};
  if (os().lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : last_error();
  if (!S_ISDIR(info.st_mode)) return os().unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : last_error();
  const int fd = os().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return last_error();
  const int error = remove_contents(fd);
  if (error) return error;
  return os().rmdir(path.c_str()) == 0 ? 0 : last_error();
}

int read_file(const std::filesystem::path& path, std::size_t limit, std::string& out) {
  if (has_nul(path)) return PATH_HAS_NUL;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the regular-file check
  // below could refuse it.
  Descriptor file{os().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0)};
  if (file.fd < 0) return last_error();
  struct stat info {};
  if (os().fstat(file.fd, &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return EFBIG;
  out.clear();
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  // Only a read of 0 ends the loop. A 10-byte file fills its buffer, which grows to 4106 so that
  // one more read can find the end, and is then cut back to 10.
  for (;;) {
    if (have == out.size()) out.resize(have + 4096);  // the file may have grown since fstat
    const ssize_t got = os().read(file.fd, out.data() + have, out.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (have > limit) return EFBIG;
  }
  out.resize(have);
  return 0;
}

FolderChain::~FolderChain() { close_below(0); }

// m_fds and m_names shrink together, so index i in both means the same level. m_root is never
// closed here.
void FolderChain::close_below(std::size_t depth) {
  while (m_fds.size() > depth) {
    os().close(m_fds.back());
    m_fds.pop_back();
    m_names.pop_back();
  }
}

// Keeps the folders shared with the previous call: after "a/b", opening "a/c" closes only "b" and
// opens "c" below "a". The chain owns the result, unless it is m_root, so callers must not close
// it, and a later call may. After a failure the levels already opened stay usable.
int FolderChain::open(const std::filesystem::path& relative) {
  std::size_t depth = 0;
  auto name = relative.begin();
  for (; name != relative.end() && depth < m_names.size() && m_names[depth] == name->native(); ++name) ++depth;
  close_below(depth);
  for (; name != relative.end(); ++name) {
    const int parent = m_fds.empty() ? m_root : m_fds.back();
    const int next = os().openat(parent, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) return -1;
    m_fds.push_back(next);
    m_names.push_back(name->native());
  }
  return m_fds.empty() ? m_root : m_fds.back();
}

// On failure `failed_step` tells which side broke: 's' the source, 'd' the destination, 'm'
// setting the mode. A partly written target is left for the caller to remove.
int copy_file(int folder, const std::string& name, const SeenFile& seen, const std::filesystem::path& to, mode_t mode,
              char& failed_step) {
  failed_step = 'd';
  if (has_nul(to)) return PATH_HAS_NUL;
  failed_step = 's';
  // O_NONBLOCK: a FIFO put where a file was walked must not hang the copy; O_NOFOLLOW: nor may a link.
  Descriptor source{os().openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0)};
  if (source.fd < 0) return errno == ELOOP ? FILE_CHANGED : last_error();
  struct stat info {};
  if (os().fstat(source.fd, &info) != 0) return last_error();
  const auto same_as_seen = [&] {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == seen.device && static_cast<std::uint64_t>(info.st_ino) == seen.inode &&
           static_cast<std::uint64_t>(info.st_size) == seen.size;
  };
  if (!same_as_seen()) return FILE_CHANGED;
  failed_step = 'd';
  // O_EXCL refuses a name that already exists, and the file stays owner-only until its content is
  // complete and fchmod sets the real mode.
  Descriptor target{os().open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (target.fd < 0) return last_error();
  constexpr std::size_t BUFFER_BYTES = 1 << 18;
  // Allocated once per thread and reused by later copies. A 300,000-byte file needs at least two
  // reads, at most 262,144 bytes and then the rest.
  static thread_local std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
  // Never more than the walk counted, so a file growing meanwhile cannot pass the byte limit.
  for (std::uint64_t left = seen.size; left > 0;) {
    failed_step = 's';
    const ssize_t got = os().read(source.fd, buffer.get(), static_cast<size_t>(std::min<std::uint64_t>(left, BUFFER_BYTES)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) return FILE_CHANGED;  // it shrank
    failed_step = 'd';
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = os().write(target.fd, buffer.get() + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return last_error();
      written += put;
    }
    left -= static_cast<std::uint64_t>(got);
  }
  failed_step = 's';
  if (os().fstat(source.fd, &info) != 0) return last_error();
  if (!same_as_seen()) return FILE_CHANGED;  // it grew while being copied
  failed_step = 'm';
  if (os().fchmod(target.fd, mode) != 0) return last_error();
  failed_step = 'd';
  // Closed by hand because some file systems report a failed write only here. The -1 on both paths
  // keeps the destructor from closing the number again.
  if (os().close(target.fd) != 0) {
    target.fd = -1;
    return last_error();
  }
  target.fd = -1;
  return 0;
}

std::string error_text(int code) { return core::os::error_text(code); }

}  // namespace surface::install::files
