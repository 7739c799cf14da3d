#include "core/os/writer_lock.h"

#include "core/os/os_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace core::os {
namespace {

// O_NONBLOCK: a FIFO under a writer's name must not hang the opener.
constexpr int OPEN_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int lock_retrying(int fd, int operation) {
  int locked = 0;
  while ((locked = os().flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return locked == 0 ? 0 : errno;
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<WriterLock> WriterLock::take(const std::filesystem::path& entry) {
  const int fd = os().open(entry.c_str(), OPEN_FLAGS, 0);
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional(WriterLock());
  if (lock_retrying(fd, LOCK_EX) != 0) {
    os().close(fd);
    return WriterLock();
  }
  // A probe that got in first may have deleted the entry while this lock waited for it.
  struct stat locked {}, named {};
  if (os().fstat(fd, &locked) != 0 || os().lstat(entry.c_str(), &named) != 0 || !same_entry(locked, named)) {
    os().close(fd);
    return std::nullopt;
  }
  return WriterLock(fd);
}

Probe probe_writer(int folder, const char* name, pid_t pid) {
  const auto untold = [pid] { return Probe{.ended = pid != ::getpid() && !process_runs(pid)}; };
  const int fd = os().openat(folder, name, OPEN_FLAGS, 0);
  if (fd < 0) return errno == ENOENT ? Probe{} : untold();
  const int error = lock_retrying(fd, LOCK_SH | LOCK_NB);
  if (error == 0) return {.ended = true, .hold = WriterLock(fd)};
  os().close(fd);
  return error == EWOULDBLOCK ? Probe{} : untold();
}

}  // namespace core::os
