#include "core/os/replace_file.h"

#include "core/os/os_calls.h"
#include "core/os/writer_lock.h"
#include "core/util/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace core::os {
namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target, std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
  return target.parent_path() / fmt::format("{}{}-{}-{}", prefix, ::getpid(), counter++, nanos);
}

// 0 or the errno of the step that failed.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = os().write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;  // no progress and no reason: retrying would spin
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int flush_folder(const std::filesystem::path& folder) {
  const int fd = os().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int error = os().fsync(fd) == 0 ? 0 : errno;
  os().close(fd);
  return error;
}

// The writer of a temporary named by temporary_beside, or none when the name is not one.
std::optional<pid_t> writer_of(std::string_view name, const std::function<bool(std::string_view)>& is_prefix) {
  std::string_view rest = name;
  for (int numbers = 0; numbers < 2; ++numbers) {  // nanoseconds, then the counter
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos || !core::util::all_digits(rest.substr(dash + 1))) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto pid_at = rest.find_last_not_of("0123456789") + 1;
  pid_t pid = 0;
  const auto pid_text = rest.substr(pid_at);
  if (pid_text.empty() || std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid).ec != std::errc() ||
      !is_prefix(rest.substr(0, pid_at)))
    return std::nullopt;
  return pid;
}

}  // namespace

void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view prefix)>& is_prefix) {
  const int fd = os().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* listing = os().fdopendir(fd);
  if (listing == nullptr) {
    os().close(fd);
    return;
  }
  while (const dirent* entry = os().readdir(listing)) {
    const auto writer = writer_of(entry->d_name, is_prefix);
    if (!writer) continue;
    // Deleted while the probe still holds it, so a writer that has just made it finds it gone.
    if (const auto probe = probe_writer(::dirfd(listing), entry->d_name, *writer); probe.ended)
      os().unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  os().closedir(listing);
}

std::expected<Replaced, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                     const ReplaceOptions& options) {
  auto temporary = temporary_beside(target, options.temporary_prefix);
  int fd = -1;
  WriterLock life;  // held until the rename, so no sweep takes the new file for abandoned
  const auto fail = [&](ReplaceStep step, int error) {
    if (fd >= 0) os().close(fd);
    if (step != ReplaceStep::Create) os().unlink(temporary.c_str());
    return std::unexpected(ReplaceFailure{.step = step, .error = error, .temporary = temporary});
  };
  // A sweep wins the moment between the file's creation and its lock only by chance, and hardly
  // twice in a row.
  for (int tries = 0;; ++tries) {
    fd = os().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode ? 0600 : 0666);
    if (fd < 0) return fail(ReplaceStep::Create, errno);
    if (auto taken = WriterLock::take(temporary)) {
      life = std::move(*taken);
      break;
    }
    os().close(std::exchange(fd, -1));
    if (tries == 2) return fail(ReplaceStep::Create, ENOENT);
    temporary = temporary_beside(target, options.temporary_prefix);
  }
  if (options.mode && os().fchmod(fd, *options.mode) != 0) return fail(ReplaceStep::Chmod, errno);
  if (const int error = write_all(fd, bytes); error != 0) return fail(ReplaceStep::Write, error);
  if (os().fsync(fd) != 0) return fail(ReplaceStep::Flush, errno);
  if (os().close(std::exchange(fd, -1)) != 0) return fail(ReplaceStep::Close, errno);
  if (os().rename(temporary.c_str(), target.c_str()) != 0) return fail(ReplaceStep::Rename, errno);
  return Replaced{.folder_flush_error = flush_folder(target.parent_path())};
}

}  // namespace core::os
