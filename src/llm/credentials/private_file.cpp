// Credential files: 0600 from the first byte and replaced whole (core/os/replace_file.h), so a
// reader sees the old file or the new one; no call follows a link at the path it is given.
#include "llm/credentials/private_file.h"

#include "core/os/os_calls.h"
#include "core/os/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace llm::credentials::private_file {
namespace {

using core::os::os;

std::string system_text(int error) { return std::strerror(error); }

// ".{name}.tmp-": hidden, and named for its file.
std::string temporary_prefix(const std::filesystem::path& path) { return fmt::format(".{}.tmp-", path.filename().string()); }

bool is_link(const std::filesystem::path& path) {
  struct stat info{};
  return os().lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::expected<void, Failure> write(const std::filesystem::path& path, std::string_view bytes) {
  if (is_link(path)) return std::unexpected(Failure{.step = Step::Link});
  // A durable rename is wanted but not required: the file itself is already flushed.
  const auto replaced = core::os::replace_file(path, bytes, {.temporary_prefix = temporary_prefix(path), .mode = 0600});
  if (!replaced) {
    const auto step = replaced.error().step == core::os::ReplaceStep::Chmod ? Step::Chmod : Step::Io;
    return std::unexpected(Failure{.step = step, .reason = system_text(replaced.error().error)});
  }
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

void remove_abandoned_writes(const std::filesystem::path& folder) {
  core::os::remove_abandoned_temporaries(folder, [](std::string_view prefix) {
    return prefix.size() > std::string_view("..json.tmp-").size() && prefix.starts_with('.') && prefix.ends_with(".json.tmp-");
  });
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
