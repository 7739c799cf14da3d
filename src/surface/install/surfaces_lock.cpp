#include "surface/install/surfaces_lock.h"

#include "core/os/os_calls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace surface::install {

using core::os::os;

SurfacesLock SurfacesLock::take(const std::filesystem::path& surfaces_dir, Mode mode) {
  const int fd = os().open(surfaces_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return SurfacesLock(-1);
  const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
  int locked = 0;
  while ((locked = os().flock(fd, operation)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    os().close(fd);
    return SurfacesLock(-1);
  }
  return SurfacesLock(fd);
}

SurfacesLock::SurfacesLock(SurfacesLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SurfacesLock& SurfacesLock::operator=(SurfacesLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) os().close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

SurfacesLock::~SurfacesLock() {
  if (m_fd >= 0) os().close(m_fd);
}

}  // namespace surface::install
