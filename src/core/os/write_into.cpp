#include "core/os/write_into.h"

#include "core/os/os_calls.h"

#include <fcntl.h>

#include <cerrno>

namespace core::os {

int write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = os().write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno != 0 ? errno : EIO;
    if (wrote == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

int write_parts(int fd, std::span<const std::string> parts) {
  for (const auto& part : parts)
    if (const int error = write_text(fd, part)) return error;
  return 0;
}

int write_into(const std::filesystem::path& path, std::span<const std::string> parts) {
  int fd = -1;
  do fd = os().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);  // opening a named pipe waits for its reader
  if (fd < 0) return errno;
  const int written = write_parts(fd, parts);
  // A file system that writes back late reports a lost write only at close.
  const int closed = os().close(fd) == 0 ? 0 : errno;
  return written != 0 ? written : closed;
}

}  // namespace core::os
