// Lines are formatted, time stamp included, before the lock is taken, so the three writers of one
// process (caller and two readers) hold the lock only to queue a line or for one rotation check
// and one write.
#include "surface/backend/backend_log.h"

#include "core/os/os_calls.h"
#include "core/util/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/compile.h>

#include <cerrno>
#include <chrono>

namespace surface::backend {

namespace {

// O_APPEND puts every write at the file's current end, and O_CLOEXEC keeps the descriptor out of
// programs this process executes.
constexpr int APPEND = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;

std::expected<int, std::string> open_append(const std::filesystem::path& path) {
  const int fd = core::os::os().open(path.c_str(), APPEND, 0666);
  if (fd < 0) return std::unexpected(core::os::error_text(errno));
  return fd;
}

// A failed fstat counts as an empty file, so opening the log does not fail over it.
std::uint64_t file_size(int fd) {
  struct stat info {};
  if (core::os::os().fstat(fd, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

// Removes one code point per round: it steps back over continuation bytes (10xxxxxx) to a lead
// byte and decodes from there.
std::string_view without_trailing_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = core::util::decode_at(text, start);
    // The decoded character must end exactly at the end of the text; a malformed tail fails this
    // and is kept as it is.
    if (start + decoded.length != text.size() || !core::util::is_white_space(decoded.value)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// A short write continues with the remaining bytes and an interrupted one is retried. Any other
// error, or a write of zero bytes, gives up, and the part already written stays in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = core::os::os().write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

namespace log {

std::expected<int, std::string> rotate_log(const std::filesystem::path& path) {
  const auto name = path.has_filename() ? core::util::lossy_utf8(path.filename().string()) : std::string("backend.log");
  const auto older = path.parent_path() / (name + ".1");
  core::os::os().unlink(older.c_str());
  // A missing file leaves nothing to move, so ENOENT still goes on to create the new one.
  if (core::os::os().rename(path.c_str(), older.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(core::os::error_text(errno));
  const int fd = core::os::os().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(core::os::error_text(errno));
  return fd;
}

}  // namespace log

// The size starts from what the file already holds, so lines of earlier runs count towards the
// limit.
BackendLog::BackendLog(std::string label, std::filesystem::path path, int fd, bool rotation_failed)
    : m_label(std::move(label)), m_path(std::move(path)), m_size(file_size(fd)), m_fd(fd),
      m_rotation_failed(rotation_failed) {}

BackendLog::~BackendLog() {
  if (m_fd >= 0) core::os::os().close(m_fd);
}

std::expected<std::shared_ptr<BackendLog>, std::string> BackendLog::open(std::string label,
                                                                         std::filesystem::path path) {
  if (const int code = core::os::make_directories(path.parent_path(), 0777); code != 0)
    return std::unexpected(core::os::error_text(code));
  struct stat info {};
  const bool full = core::os::os().stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= LIMIT;
  bool rotation_failed = false;
  std::expected<int, std::string> fd = std::unexpected(std::string());
  if (full) {
    fd = log::rotate_log(path);
    // When rotation fails the oversized file is opened for appending instead, and the flag stops
    // later appends from trying again.
    if (!fd) {
      rotation_failed = true;
      fd = open_append(path);
    }
  } else {
    fd = open_append(path);
  }
  if (!fd) return std::unexpected(fd.error());
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<BackendLog>(new BackendLog(std::move(label), std::move(path), *fd, rotation_failed));
}

std::string BackendLog::format_line(std::string_view tag, std::string_view entry) const {
  return fmt::format(FMT_COMPILE("[{}] [{}] {} {}\n"), now_ms(), m_label, tag, without_trailing_space(entry));
}

void BackendLog::queue(std::string line) {
  std::lock_guard lock(m_mutex);
  if (m_queued.empty()) m_queued = std::move(line);
  else m_queued += line;
}

// Writes whatever is queued, other writers' lines included. A writer that finds the queue empty
// has had its line written by another one's flush.
void BackendLog::flush() {
  std::lock_guard lock(m_mutex);
  if (m_queued.empty()) return;
  append(m_queued);
  m_queued.clear();
}

void BackendLog::append(std::string_view line) {
  // With 8388600 bytes in the file, a 20-byte batch would pass 8388608, so the file rotates first.
  // An empty file takes a batch of any size, since rotating it would gain nothing.
  if (!m_rotation_failed && m_size > 0 && m_size + line.size() > LIMIT) {
    if (auto fresh = log::rotate_log(m_path)) {
      // The old descriptor is closed only once the new one exists, so a failed rotation leaves
      // m_fd usable.
      core::os::os().close(m_fd);
      m_fd = *fresh;
      m_size = 0;
    } else {
      m_rotation_failed = true;
    }
  }
  if (write_all(m_fd, line)) m_size += line.size();
}

}  // namespace surface::backend
