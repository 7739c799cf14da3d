// Whether the writer of a short-lived file or folder still runs, told by a lock the writer holds
// on that entry until it is in place or gone. The kernel drops the lock the moment the writer
// ends, which a pid does not tell: a killed writer not yet reaped keeps its pid, and the pid of a
// writer in another pid namespace, or on another machine sharing the folder, means nothing here.
#pragma once

#include "core/os/fd.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace core::os {

struct Probe;

// A descriptor of one entry with a lock on it, dropped when the descriptor closes.
class WriterLock {
 public:
  // The writer's own lock, exclusive, taken as soon as the entry exists; it waits only while a
  // probe holds the entry. None: a sweep took the entry for abandoned before the lock was in, so
  // the writer makes a new one. Where the entry cannot be opened or its file system keeps no
  // locks, the answer holds nothing and probes there go by the pid.
  [[nodiscard]] static std::optional<WriterLock> take(const std::filesystem::path& entry);

  WriterLock() = default;

  bool held() const { return m_fd.is_open(); }

 private:
  friend Probe probe_writer(int folder, const char* name, pid_t pid);
  explicit WriterLock(int fd) : m_fd(fd) {}
  Fd m_fd;
};

struct Probe {
  bool ended = false;
  // Held (shared) when the writer ended: a writer that opened the entry meanwhile waits until the
  // caller has dealt with it and lets go, then finds it gone.
  WriterLock hold = {};
};

// Asks, without waiting, whether the writer of `name` in the folder open as `folder` has ended.
// The probe's lock is shared, so two probes never take each other for a writer. An entry already
// gone has not: there is nothing left to sweep. Where the entry cannot be opened or its file
// system keeps no locks, `pid`, the writer's as its name carries it, tells: this process, or one
// that runs, has not ended.
[[nodiscard]] Probe probe_writer(int folder, const char* name, pid_t pid);

}  // namespace core::os
