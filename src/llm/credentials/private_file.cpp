// Credential files: 0600 from the first byte (the temporary file is created with that mode and
// O_NOFOLLOW), then fsync and rename, so a reader sees the old file or the new one.
#include "llm/credentials/private_file.h"

#include "core/os/os_calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

namespace llm::credentials::private_file {
namespace {

using core::os::os;

std::string system_text(int error) { return std::strerror(error); }

bool is_link(const std::filesystem::path& path) {
  struct stat info{};
  return os().lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Unique among threads and processes: pid, a counter and the time.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
  auto name = fmt::format(".{}.tmp-{}-{}-{}", path.filename().string(), ::getpid(), counter++, nanos);
  return path.parent_path() / name;
}

std::expected<void, Failure> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = os().write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Failure{.step = Step::Io, .reason = system_text(errno)});
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (os().fsync(fd) != 0) return std::unexpected(Failure{.step = Step::Io, .reason = system_text(errno)});
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = os().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  (void)os().fsync(fd);  // durability of the rename only; the file itself is already synced
  os().close(fd);
}

}  // namespace

std::expected<void, Failure> write(const std::filesystem::path& path, std::string_view bytes) {
  if (is_link(path)) return std::unexpected(Failure{.step = Step::Link});
  const auto temporary = temporary_beside(path);
  const int fd = os().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Failure{.step = Step::Io, .reason = system_text(errno)});
  // The umask can only narrow 0600; fchmod makes the mode exact all the same.
  std::expected<void, Failure> outcome = {};
  if (os().fchmod(fd, 0600) != 0) outcome = std::unexpected(Failure{.step = Step::Chmod, .reason = system_text(errno)});
  if (outcome) outcome = write_all(fd, bytes);
  if (os().close(fd) != 0 && outcome) outcome = std::unexpected(Failure{.step = Step::Io, .reason = system_text(errno)});
  if (outcome && os().rename(temporary.c_str(), path.c_str()) != 0)
    outcome = std::unexpected(Failure{.step = Step::Io, .reason = system_text(errno)});
  if (!outcome) {
    os().unlink(temporary.c_str());
    return outcome;
  }
  sync_folder(path.parent_path());
  return {};
}

std::expected<std::optional<std::string>, Failure> read(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO put in place of the file must not hang the caller; it is refused below.
  const int fd = os().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) return std::unexpected(Failure{.step = Step::Link});
    return std::unexpected(Failure{.step = Step::Io, .reason = system_text(error)});
  }
  struct stat info{};
  if (os().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    os().close(fd);
    return std::unexpected(Failure{.step = Step::Io, .reason = "it is not a regular file"});
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = os().read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      os().close(fd);
      return std::unexpected(Failure{.step = Step::Io, .reason = system_text(error)});
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  os().close(fd);
  return bytes;
}

std::expected<bool, std::string> remove(const std::filesystem::path& path) {
  if (os().unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(system_text(errno));
}

std::expected<void, Failure> make_private_dir(const std::filesystem::path& path) {
  if (const int error = core::os::make_directories(path, 0777); error != 0)
    return std::unexpected(Failure{.step = Step::Io, .reason = system_text(error)});
  // Making the folders follows a link to a folder without complaint; the secrets would then live
  // wherever the link points.
  if (is_link(path)) return std::unexpected(Failure{.step = Step::Link});
  if (os().chmod(path.c_str(), 0700) != 0) return std::unexpected(Failure{.step = Step::Chmod, .reason = system_text(errno)});
  return {};
}

}  // namespace llm::credentials::private_file
