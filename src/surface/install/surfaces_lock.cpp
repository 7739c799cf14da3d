/*
 * Serialises changes to the surfaces folder with flock on the directory itself, so no separate
 * lock file is needed. The lock lasts as long as the returned object keeps its descriptor open. An
 * object made with -1 means nothing is locked and the caller goes on; an empty optional means
 * another holder was still in the way at the deadline. take sleeps in the kernel until its turn,
 * while take_by polls.
 */
#include "surface/install/surfaces_lock.h"

#include "core/os/os_calls.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace surface::install {

using core::os::os;

SurfacesLock SurfacesLock::take(const std::filesystem::path& surfaces_dir, Mode mode) {
  const int fd = os().open(surfaces_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return SurfacesLock(-1);
  const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
  int locked = 0;
  // A signal can interrupt the wait; that is no refusal, so the lock is asked for again.
  while ((locked = os().flock(fd, operation)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    os().close(fd);
    return SurfacesLock(-1);
  }
  return SurfacesLock(fd);
}

std::optional<SurfacesLock> SurfacesLock::take_by(const std::filesystem::path& surfaces_dir, Mode mode,
                                                  std::chrono::steady_clock::time_point deadline) {
  const int fd = os().open(surfaces_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return SurfacesLock(-1);
  const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  // flock has no time-out of its own; holders keep the folder for moments, so a short poll
  // finds it soon after it is free.
  constexpr auto POLL = std::chrono::milliseconds(2);
  while (os().flock(fd, operation) != 0) {
    // Kept at once, since later calls may change errno. The lock is tried before the deadline is
    // looked at, so a wait of 0 ms still gets one try.
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      os().close(fd);
      if (error == EWOULDBLOCK) return std::nullopt;
      return SurfacesLock(-1);  // a file system without locks
    }
    std::this_thread::sleep_for(POLL);
  }
  return SurfacesLock(fd);
}

std::optional<SurfacesLock> SurfacesLock::take_alone(const std::filesystem::path& surfaces_dir, FolderWait wait) {
  if (!wait) return take(surfaces_dir, Mode::Exclusive);
  return take_by(surfaces_dir, Mode::Exclusive, std::chrono::steady_clock::now() + *wait);
}

std::string folder_held_text(std::chrono::milliseconds wait, std::string_view outcome) {
  return fmt::format("an install or removal in another program has held the surfaces folder for over {} ms (it may be "
                     "stopped) — try again once it has finished; {}",
                     wait.count(), outcome);
}

}  // namespace surface::install
