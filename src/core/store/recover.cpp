/*
 * Turns a path into a ready database connection, moving aside a file that cannot be kept. prepare
 * checks the linked SQLite, locks the folder, lets must_rebuild judge the file by size, header and
 * then stored ids, calls quarantine if the answer is true, and opens whatever is now at the path.
 * The lock has to span judging, moving and schema creation, so these steps must stay within its
 * lifetime. An error from must_rebuild ends prepare before anything is moved.
 */
#include "core/store/recover.h"

#include "core/os/os_calls.h"
#include "core/store/schema.h"
#include "core/util/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace core::store::recover {
namespace {

// The length is given because the sixteenth byte of the header is a NUL, which a view built from
// the bare literal would leave out.
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};

// Serialises openers of one folder's files across processes and threads: without it a second
// opener could take the first one's new, still empty file for a damaged one and move it aside
// while it is in use. The folder is locked, not the file, since the file may not exist yet.
class OpenLock {
 public:
  static OpenLock take(const std::filesystem::path& path) {
    OpenLock lock;
    // A bare name such as "chat.db" has an empty parent path, which cannot be opened, so the
    // current folder is used.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    lock.m_fd = os::os().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (lock.m_fd >= 0) {
      // A signal can end the wait with EINTR, so it is taken up again. Each call opens its own
      // descriptor and flock treats those as separate owners, which is why two threads of one
      // process also wait for each other.
      while (os::os().flock(lock.m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    return lock;
  }
  // The source is left with -1; otherwise its destructor would close the descriptor and drop the
  // lock while the new owner relies on it.
  OpenLock(OpenLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;
  OpenLock& operator=(OpenLock&&) = delete;
  ~OpenLock() {
    if (m_fd >= 0) os::os().close(m_fd);
  }

 private:
  OpenLock() = default;
  int m_fd = -1;
};

unsigned __int128 nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 counts as 0, since a negative count would wrap to a huge unsigned
  // number.
  return nanos < 0 ? 0 : static_cast<unsigned __int128>(nanos);
}

// Takes digits off the low end and puts each in front: 305 grows as "5", "05", "305". The body
// runs before the test, so 0 gives "0" and not an empty string.
std::string to_decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// True when the file is too short for a header or its header is not SQLite's.
Result<bool> header_is_foreign(const std::filesystem::path& path) {
  const int fd = os::os().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(CoreError::store(path, "could not read the database file: " + os::error_text(errno)));
  char header[16];
  const ssize_t got = os::os().read(fd, header, sizeof header);
  // Closing may overwrite errno, so the error of the read is kept first.
  const int read_errno = errno;
  os::os().close(fd);
  if (got < 0) return std::unexpected(CoreError::store(path, "could not read the database header: " + os::error_text(read_errno)));
  if (got < 16) return true;
  return std::string_view(header, 16) != SQLITE_HEADER;
}

// Decides by the two numbers stored in the file, once its header has matched. With this
// application's id, version 1 gives true, 2 and 3 give false, and 4 is refused as too new.
Result<bool> decide_from_contents(const std::filesystem::path& path) {
  auto checking = sqlite::Connection::open(path);
  if (!checking) return std::unexpected(CoreError::store(path, checking.error().text()));
  // Only reads: a file that turns out to be another program's must be left as it was.
  schema::configure_checking_connection(*checking);
  auto version = schema::read_user_version(*checking);
  if (!version) {
    const int primary = version.error().primary();
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return true;
    return std::unexpected(CoreError::store(path, "could not read user_version: " + version.error().text()));
  }
  auto application_id = schema::read_application_id(*checking);
  if (!application_id)
    return std::unexpected(CoreError::store(path, "could not read application_id: " + application_id.error().text()));
  // The id is judged before the version, because another program's version number means nothing
  // here. SQLite reports 0 when no id was ever set, and such a file is rebuilt whatever its
  // version.
  if (*application_id == 0) return true;
  if (*application_id != schema::APPLICATION_ID)
    return std::unexpected(CoreError::store(path, fmt::format(
        "the file belongs to another application (application_id {}); Vellumo will not overwrite it", *application_id)));
  if (*version > schema::SCHEMA_VERSION) return std::unexpected(CoreError::too_new(path, *version, schema::SCHEMA_VERSION));
  return *version < schema::OLDEST_UPGRADED_VERSION;
}

Result<sqlite::Connection> open_configured(const std::filesystem::path& path) {
  auto connection = sqlite::Connection::open(path);
  if (!connection) return std::unexpected(CoreError::store(path, connection.error().text()));
  if (auto done = schema::configure_connection(*connection, path); !done) return std::unexpected(done.error());
  if (auto done = schema::apply_schema(*connection, path); !done) return std::unexpected(done.error());
  return std::move(*connection);
}

}  // namespace

Result<bool> must_rebuild(const std::filesystem::path& path) {
  struct stat info{};
  if (os::os().stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(CoreError::store(path, "could not inspect the database file: " + os::error_text(errno)));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(CoreError::store(path, "the database path is not a file"));
  if (info.st_size == 0) return true;
  auto foreign = header_is_foreign(path);
  // Hands on either the error or the true answer, so SQLite opens the file only after its header
  // has matched.
  if (!foreign || *foreign) return foreign;
  return decide_from_contents(path);
}

Result<std::filesystem::path> quarantine(const std::filesystem::path& path) {
  const std::string base = path.string();
  // The stamp is worked out once so that all three names share it. SQLite finds a log by adding
  // "-wal" to the database name, so the moved set still belongs together and no old log is left
  // beside the new file.
  const std::string target = fmt::format("{}.quarantine-{}-{}", base, ::getpid(), to_decimal(nanos_since_epoch()));
  for (const std::string_view suffix : {"", "-wal", "-shm"}) {
    const std::string source = base + std::string(suffix);
    const std::string destination = target + std::string(suffix);
    struct stat info{};
    if (os::os().lstat(source.c_str(), &info) != 0) continue;
    if (os::os().rename(source.c_str(), destination.c_str()) != 0)
      return std::unexpected(CoreError::store(path, fmt::format(
          "could not quarantine {} to {}: {}", source, destination, os::error_text(errno))));
  }
  core::util::log_warning(quarantine_notice(path, target));
  return std::filesystem::path(target);
}

std::string quarantine_notice(const std::filesystem::path& path, const std::filesystem::path& target) {
  return fmt::format("quarantined database at {} (moved aside to {})", path.string(), target.string());
}

Result<Prepared> prepare(const std::filesystem::path& path) {
  // Comes before the lock and the inspection, so an unsupported library leaves the file untouched.
  if (auto supported = schema::ensure_sqlite_supports_schema(path); !supported) return std::unexpected(supported.error());
  const auto lock = OpenLock::take(path);
  auto rebuild = must_rebuild(path);
  if (!rebuild) return std::unexpected(rebuild.error());
  std::optional<std::filesystem::path> quarantined;
  if (*rebuild) {
    auto moved = quarantine(path);
    if (!moved) return std::unexpected(moved.error());
    quarantined = std::move(*moved);
  }
  auto connection = open_configured(path);
  if (!connection) return std::unexpected(connection.error());
  return Prepared{.connection = std::move(*connection), .quarantined = std::move(quarantined)};
}

}  // namespace core::store::recover
