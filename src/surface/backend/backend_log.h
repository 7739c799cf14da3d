// A backend process's log file: its start, every request, everything it writes, its stop.
// Writing never fails an operation; the file rotates once past 8 MiB, keeping one ".1".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace surface::backend {

class BackendLog {
 public:
  static constexpr std::uint64_t LIMIT = 8 * 1024 * 1024;

  // The log at `path` (folders created, an 8 MiB file rotated first), or the system's error text.
  static std::expected<std::shared_ptr<BackendLog>, std::string> open(std::string label, std::filesystem::path path);
  ~BackendLog();
  BackendLog(const BackendLog&) = delete;
  BackendLog& operator=(const BackendLog&) = delete;

  // Appends "[{ms}] [{label}] {tag} {entry}" with the entry's trailing white space removed.
  void write(std::string_view tag, std::string_view entry) {
    write_after(tag, entry, [] {});
  }
  // Runs `step`, then appends the line as `write` does: what the step starts (a request delivered,
  // an answer handed over) goes on while the line is written, and whatever it causes is logged
  // after it. The line takes its place before the step and the lock is not held across it, so a
  // writer the step wakes never waits for this one to be scheduled again: whichever writer comes
  // first writes every line in place.
  template <class Step> void write_after(std::string_view tag, std::string_view entry, Step&& step) {
    queue(format_line(tag, entry));
    step();
    flush();
  }

  const std::filesystem::path& path() const { return m_path; }

 private:
  BackendLog(std::string label, std::filesystem::path path, int fd, bool rotation_failed);
  std::string format_line(std::string_view tag, std::string_view entry) const;
  void queue(std::string line);
  void flush();
  void append(std::string_view lines);  // under the lock

  std::string m_label;
  std::filesystem::path m_path;
  std::mutex m_mutex;
  std::string m_queued;  // lines in their places, not yet written
  std::uint64_t m_size = 0;
  int m_fd = -1;
  bool m_rotation_failed = false;
};

namespace log {
// Moves the file to "{name}.1" (replacing an older one) and returns a new empty file's descriptor.
std::expected<int, std::string> rotate_log(const std::filesystem::path& path);
}  // namespace log

}  // namespace surface::backend
