// Who may change the surfaces folder at a time. An install or a removal holds it alone while it
// moves copies and writes rows; a reader holds it shared, so what it reads of a surface is its
// copy and its row from the same side of every change, in this process or another.
#pragma once

#include <filesystem>

namespace surface::install {

class SurfacesLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Waits for the lock on the surfaces folder itself. A folder that does not exist yet holds no
  // surface, so nothing is locked; a file system without locks is not locked either.
  [[nodiscard]] static SurfacesLock take(const std::filesystem::path& surfaces_dir, Mode mode);

  SurfacesLock(SurfacesLock&& other) noexcept;
  SurfacesLock& operator=(SurfacesLock&& other) noexcept;
  SurfacesLock(const SurfacesLock&) = delete;
  SurfacesLock& operator=(const SurfacesLock&) = delete;
  ~SurfacesLock();

 private:
  explicit SurfacesLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace surface::install
