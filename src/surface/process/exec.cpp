// The logged step and the short query. A step's section of its log: the header, the output as it
// arrives, the trailer, all counted against the byte limit, then the notice when something was cut.
#include "surface/process/exec.h"

#include "core/os/os_calls.h"
#include "surface/files/folders.h"
#include "surface/process/exec_wait.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

namespace surface::process {

namespace {

// The log of one step; one poll loop writes it, so it needs no lock.
class LogSink {
 public:
  // The count starts at zero for each sink while the file is opened for appending, so the limit
  // covers this step's section and not the whole log.
  LogSink(core::os::Fd file, std::uint64_t limit) : m_file(std::move(file)), m_limit(limit) {}

  // The limit rule: what fits is written, the rest dropped and remembered.
  void counted(std::string_view piece) {
    // This cannot wrap below zero, because every piece is cut to the room left before m_written
    // grows. With a limit of 100 and 90 written, a piece of 25 bytes is cut to 10, m_written
    // becomes 100, and later pieces are dropped.
    const std::uint64_t room = m_limit - m_written;
    if (room == 0) {
      // An empty piece loses nothing, so it must not raise the flag that brings the notice.
      if (!piece.empty()) m_truncated = true;
      return;
    }
    if (piece.size() > room) {
      m_truncated = true;
      piece = piece.substr(0, room);
    }
    write_all(piece);
    m_written += piece.size();
  }

  // Call this last and once. The trailer counts against the limit and may itself be cut, which is
  // why the flag is tested after it; the notice skips the count, so a full section still ends with
  // it.
  void finish(std::string_view trailer) {
    counted(trailer);
    if (m_truncated) write_all(NOTICE);
  }

  bool truncated() const { return m_truncated; }

 private:
  // Write errors are ignored: a step's outcome never depends on its log.
  void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = core::os::os().write(m_file.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // Zero ends the loop too, since retrying a write that makes no progress could spin forever.
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  core::os::Fd m_file;
  std::uint64_t m_limit = 0;
  std::uint64_t m_written = 0;
  bool m_truncated = false;
};

std::expected<core::os::Fd, std::string> open_log(const std::filesystem::path& log_path) {
  auto made = files::create_folders(log_path.parent_path());
  if (!made) return std::unexpected(made.error());
  // O_APPEND keeps the sections of earlier steps, and O_CLOEXEC keeps the log's descriptor out of
  // spawned programs.
  const int fd = core::os::os().open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(core::os::error_text(errno));
  return core::os::Fd(fd);
}

std::string exit_trailer(const WaitOutcome& outcome) {
  if (!outcome.status) return "\n=== the build process could not be waited for\n";
  if (WIFEXITED(*outcome.status) && WEXITSTATUS(*outcome.status) == 0) return "\n=== exit 0\n";
  return fmt::format("\n=== exit {}\n", status_text(*outcome.status));
}

// Of the three forced endings only Stop gets its own words in the log; a time-out or a terminal
// stop shows there just as the resulting wait status.
std::string trailer_for(const WaitOutcome& outcome) {
  if (outcome.stopped) return "\n=== you pressed Stop, so Vellumo stopped this step" + exit_trailer(outcome);
  return exit_trailer(outcome);
}

bool exited_zero(const WaitOutcome& outcome) {
  return outcome.status && WIFEXITED(*outcome.status) && WEXITSTATUS(*outcome.status) == 0;
}

// The forced endings are tested before the status, because a stopped group usually has a status as
// well, and testing that first would report the signal instead of the reason for it.
std::string detail_for(std::string_view label, const std::string& command, const StepLimits& limits,
                       const WaitOutcome& outcome) {
  if (outcome.terminal_stop) {
    return fmt::format("'{}' stopped to wait for input from a terminal, such as a password prompt, which Vellumo "
                       "never answers, so Vellumo stopped it",
                       label);
  }
  if (outcome.stopped) return fmt::format("'{}' was still running when you pressed Stop, so Vellumo stopped it", label);
  if (outcome.timed_out) {
    return fmt::format("'{}' was still running after {} seconds, so Vellumo stopped it", label,
                       limits.timeout.count());
  }
  if (!outcome.status) return fmt::format("'{}' could not be waited for", command);
  if (exited_zero(outcome)) return fmt::format("'{}' finished", label);
  return fmt::format("'{}' exited with {}", command, status_text(*outcome.status));
}

}  // namespace

std::expected<StepRun, std::string> run_step(std::string_view label, const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& folder,
                                             const std::filesystem::path& log_path, const StepLimits& limits,
                                             const Env& env) {
  auto file = open_log(log_path);
  if (!file) return std::unexpected(file.error());
  LogSink log(std::move(*file), limits.max_output_bytes);
  const std::string command = describe(program, args);
  log.counted(fmt::format("\n=== {}: {} (in {})\n", label, command, folder.native()));

  // The header is already in the log by now, so a program that cannot start leaves a header
  // without a trailer.
  auto child = process::spawn_piped({program, args, folder, env});
  if (!child) return std::unexpected(child.error());
  const WaitOutcome outcome =
      drive(*child, limits.timeout, [&](Stream, std::string_view chunks) { log.counted(chunks); }, limits.stop);
  // drive has closed both pipes by the time it returns, so no output can land behind the trailer.
  log.finish(trailer_for(outcome));
  // A child may answer TERM by exiting with 0, so a zero status alone does not make the step ok. A
  // failed exit is still a StepRun value, not an error.
  return StepRun{.detail = detail_for(label, command, limits, outcome),
                 .log_path = log_path,
                 .ok = exited_zero(outcome) && !outcome.timed_out && !outcome.terminal_stop && !outcome.stopped,
                 .truncated = log.truncated()};
}

std::expected<CapturedRun, std::string> run_capture(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& folder,
                                                    std::chrono::milliseconds timeout, const Env& env) {
  // No stop flag is passed to drive here, so apart from a terminal stop only the time-out cuts a
  // query short.
  auto child = process::spawn_piped({program, args, folder, env});
  if (!child) return std::unexpected(child.error());
  CapturedRun run;
  // Chunks are decoded one by one, so a character split across two reads becomes replacements.
  const WaitOutcome outcome = drive(*child, timeout, [&](Stream stream, std::string_view chunks) {
    std::string& text = stream == Stream::Out ? run.stdout_text : run.stderr_text;
    // The cap is tested before each chunk, not inside it, so the text can end above it: 30000
    // bytes held plus a full chunk of 8192 plain ASCII bytes gives 38192, and then nothing more is
    // added. Chunks past the cap are still read and thrown away, so the child does not block on a
    // full pipe.
    for (std::size_t at = 0; at < chunks.size() && text.size() < CAPTURE_BYTES; at += CHUNK_BYTES)
      text += files::lossy_utf8(chunks.substr(at, CHUNK_BYTES));
  });
  run.ok = exited_zero(outcome) && !outcome.timed_out && !outcome.terminal_stop;
  return run;
}

std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view path_list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path_list.find(':', start);
    // "/usr/bin::/opt" yields "/usr/bin", an empty entry and "/opt". A trailing colon, or an empty
    // list, yields one empty entry as well.
    const std::string_view entry = path_list.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // An empty entry means the current folder, as the shells have it.
    const std::filesystem::path candidate = entry.empty() ? std::filesystem::path(name) : std::filesystem::path(entry) / name;
    struct stat info;
    if (core::os::os().stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

// Meant for messages: an argument containing a blank looks like two, so the text cannot be split
// back into arguments.
std::string describe(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string text = program.native();
  for (const auto& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

std::string status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (!WIFSIGNALED(wait_status)) return fmt::format("wait status: {}", wait_status);
  const int signal = WTERMSIG(wait_status);
  // The abbreviation comes without its prefix, "TERM" for 15, and is null for a signal that has
  // none; then the number stands alone.
  const char* name = sigabbrev_np(signal);
  std::string text = name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
  // WCOREDUMP has a meaning only for a child ended by a signal, which the earlier returns ensure.
  if (WCOREDUMP(wait_status)) text += " (core dumped)";
  return text;
}

}  // namespace surface::process
