// Who may change the surfaces folder at a time. An install or a removal holds it alone while it
// moves copies and writes rows; a reader holds it shared, so what it reads of a surface is its
// copy and its row from the same side of every change, in this process or another.
#pragma once

#include "core/os/fd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace surface::install {

// How long a change waits for the folder alone; none waits as long as it takes (the command line,
// the chat worker), a bound where a window waits on the caller (the desktop's main loop).
using FolderWait = std::optional<std::chrono::milliseconds>;

class SurfacesLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Waits for the lock on the surfaces folder itself. A folder that does not exist yet holds no
  // surface, so nothing is locked; a file system without locks is not locked either.
  [[nodiscard]] static SurfacesLock take(const std::filesystem::path& surfaces_dir, Mode mode);
  // As take, but none once `deadline` passes with another process still holding the folder in
  // the way (an install stopped while it held the folder alone), so the caller can answer.
  [[nodiscard]] static std::optional<SurfacesLock> take_by(const std::filesystem::path& surfaces_dir, Mode mode,
                                                           std::chrono::steady_clock::time_point deadline);

  // The folder alone for a change: take, or take_by `wait` from now when there is a bound.
  [[nodiscard]] static std::optional<SurfacesLock> take_alone(const std::filesystem::path& surfaces_dir, FolderWait wait);

 private:
  explicit SurfacesLock(int fd) : m_fd(fd) {}
  core::os::Fd m_fd;
};

// Why a read or a change that waited `wait` for the folder gave up; `outcome` says what it left
// ("nothing was read", "nothing was changed").
std::string folder_held_text(std::chrono::milliseconds wait, std::string_view outcome);

}  // namespace surface::install
