// Writers as a sweep meets them: another process that holds a writer's lock on entries (its pid
// need not be the one their names carry, as in another pid namespace), and a process that ended
// but is not reaped yet, whose pid still answers kill(pid, 0) (`kill_unreaped`).
#pragma once

#include "core/os/writer_lock.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace test_support {

class LockHolder {
 public:
  // Returns once the child holds the lock on every entry.
  explicit LockHolder(const std::vector<std::filesystem::path>& entries) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      std::vector<core::os::WriterLock> held;
      for (const auto& entry : entries) {
        auto lock = core::os::WriterLock::take(entry);
        if (!lock || !lock->held()) ::_exit(1);
        held.push_back(std::move(*lock));
      }
      (void)!::write(ready[1], "r", 1);
      char byte = 0;
      (void)!::read(stop[0], &byte, 1);  // until the parent lets go or ends
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    m_stop = stop[1];
    char byte = 0;
    m_holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    if (m_stop >= 0) ::close(m_stop);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  }

  bool holding() const { return m_holding; }
  pid_t pid() const { return m_pid; }

  // Killed but left unreaped until the holder goes: a zombie, whose locks are already gone.
  void kill_unreaped() const {
    ::kill(m_pid, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
  }

 private:
  pid_t m_pid = -1;
  int m_stop = -1;
  bool m_holding = false;
};

}  // namespace test_support
