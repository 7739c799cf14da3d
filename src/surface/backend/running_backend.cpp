// Starting a backend, its two reader threads, the exchange of one request and the stop.
// The stdout reader is the only producer of frames; the exchange, on the caller's thread, is the
// only consumer. Anything on stdout that is not an answer to the request in hand breaks the
// protocol at the next exchange, except objects without "id", which the reader drops.
#include "surface/backend/running_backend.h"

#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "surface/backend/line_reader.h"
#include "surface/backend/wire.h"
#include "surface/process/live_groups.h"
#include "surface/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <system_error>
#include <thread>

namespace surface::backend {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL_EVERY = std::chrono::milliseconds(20);
constexpr auto GRACE = std::chrono::milliseconds(800);
// How often a waiting call looks whether the process is still there, and how long after finding
// it gone the channel may still bring its last lines.
constexpr auto EXIT_POLL = std::chrono::milliseconds(100);
constexpr auto EXIT_GRACE = std::chrono::milliseconds(250);
// Standard error is free text; a longer line is logged in pieces rather than held whole.
constexpr std::size_t MAX_ERROR_LINE = 64 * 1024;

std::string status_words(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  return fmt::format("wait status {}", status);
}

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n\v\f").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

std::string as_text(std::string& bytes) {
  if (core::util::is_valid_utf8(bytes)) return std::move(bytes);
  return core::util::lossy_utf8(bytes);
}

// Written as a debug list: ["a", "b \"c\""].
std::string args_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : core::util::lossy_utf8(args[i])) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
          else out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

std::string flood_break(const Flood& flood) {
  return fmt::format(
      "the backend broke the protocol: it wrote {} lines ({} bytes) that no request asked for — at most {} lines or "
      "{} MiB may wait unread",
      flood.lines, flood.bytes, MAX_WAITING_LINES, MAX_WAITING_BYTES / (1024 * 1024));
}

bool is_notification(const std::expected<nlohmann::json, std::string>& value) {
  return value && value->is_object() && !value->contains("id");
}

// Each line is read as JSON here, off the caller's thread. Notifications are only logged: nothing
// waits for them, and queued they would grow without bound while no call reads.
void read_stdout(core::os::Fd out, std::shared_ptr<FrameChannel> frames, std::shared_ptr<BackendLog> log) {
  LineReader reader(out.get(), MAX_FRAME + 1);
  std::string line;
  for (;;) {
    const auto outcome = reader.next(line);
    if (outcome == LineReader::Outcome::Error) {
      log->write("!", fmt::format("reading the backend's stdout failed: {}", core::os::error_text(reader.error())));
      break;
    }
    if (outcome == LineReader::Outcome::End) break;
    if (outcome == LineReader::Outcome::Oversized) {
      log->write("!", fmt::format("oversized frame ({} bytes, no line break) — stopping the backend", line.size()));
      frames->send({.kind = StdoutFrame::Kind::Oversized, .bytes = line.size()});
      break;
    }
    const auto length = line.size();
    line.resize(without_line_end(line).size());
    auto text = as_text(line);
    auto value = wire::parse_line(text);
    if (is_notification(value)) {
      log->write("<", text);
      continue;
    }
    // Handed over first, so the caller goes on while the line is written; the log's lock keeps
    // the caller's next line after this one.
    auto sent = FrameChannel::Sent::Queued;
    log->write_after("<", text, [&] { sent = frames->send({.value = std::move(value), .bytes = length}); });
    if (sent == FrameChannel::Sent::Flooded) {
      if (const auto flood = frames->flood())
        log->write("!", fmt::format("flooded output ({} lines, {} bytes unread) — stopping the backend", flood->lines,
                                    flood->bytes));
      break;
    }
    if (sent == FrameChannel::Sent::ReceiverGone) break;
  }
  frames->close();
}

void read_stderr(core::os::Fd err, std::shared_ptr<BackendLog> log) {
  LineReader reader(err.get(), MAX_ERROR_LINE);
  std::string line;
  for (;;) {
    const auto outcome = reader.next(line);
    if (outcome == LineReader::Outcome::Error || outcome == LineReader::Outcome::End) break;
    log->write("!", as_text(line));
  }
}

// Thread creation reports failure by exception; it stops here.
template <class F>
bool start_thread(const std::string& name, F&& body) {
  try {
    std::thread thread(std::forward<F>(body));
    pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A write to a backend that closed its stdin must be an error value, not SIGPIPE. Where the
// program ignores the signal (both of ours do, from their start) nothing more is needed; elsewhere it is blocked on
// this thread for the write, and one the write raised is taken back before unblocking.
class SigpipeBlocked {
 public:
  explicit SigpipeBlocked(bool ignored) {
    if (ignored) return;
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    // Blocked already: a SIGPIPE pending from before is not ours to take. Unblocked, none can be
    // pending, as it would have been delivered.
    m_blocking = sigismember(&m_previous, SIGPIPE) != 1;
  }
  void raised() { m_raised = true; }
  ~SigpipeBlocked() {
    if (!m_blocking) return;
    if (m_raised) {
      const timespec zero{};
      while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_previous;
  bool m_blocking = false;  // this guard blocked the signal and restores the mask
  bool m_raised = false;
};

bool sigpipe_ignored() {
  struct sigaction current {};
  return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Compact, members in the order the protocol gives; written directly rather than through an
// ordered object, which would copy the params first.
std::expected<std::string, std::string> request_line(std::uint64_t id, std::string_view method,
                                                     const nlohmann::json& params) {
  try {
    auto line = fmt::format(FMT_COMPILE(R"({{"jsonrpc":"2.0","id":{},"method":{})"), id, nlohmann::json(method).dump());
    if (!params.is_null()) {
      line += R"(,"params":)";
      line += params.dump();
    }
    line += '}';
    return line;
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

void kill_and_reap(pid_t pid) {
  core::os::os().kill(pid, SIGKILL);
  int status = 0;
  process::wait_child(pid, &status, 0);
  process::forget_group(pid);
}

}  // namespace

std::expected<std::unique_ptr<RunningBackend>, std::string> RunningBackend::start(BackendStart request) {
  auto child = process::spawn_piped({.program = request.program,
                                     .args = request.args,
                                     .folder = request.bundle,
                                     .stdin_mode = process::Stdin::Pipe});
  if (!child)
    return std::unexpected(
        fmt::format("its declared backend '{}' could not be started: {}", request.declared_command, child.error()));
  const pid_t pid = child->pid;
  if (!child->in.is_open() || !child->out.is_open() || !child->err.is_open()) {
    kill_and_reap(pid);
    return std::unexpected(std::string("the backend's stdio pipes could not be opened"));
  }
  // The exchange bounds every write by its deadline; a full pipe must not block it.
  ::fcntl(child->in.get(), F_SETFL, ::fcntl(child->in.get(), F_GETFL) | O_NONBLOCK);
  request.log->write("=", fmt::format("starting pid {}: {} {} (cwd {})", pid, core::util::lossy_utf8(request.program.string()),
                                    args_text(request.args), core::util::lossy_utf8(request.bundle.string())));

  std::unique_ptr<RunningBackend> backend(new RunningBackend());
  backend->m_frames = std::make_shared<FrameChannel>();
  backend->m_timeout = request.timeout;
  backend->m_log = request.log;
  backend->m_pid = static_cast<std::uint32_t>(pid);
  backend->m_stdin = std::move(child->in);
  backend->m_sigpipe_ignored = sigpipe_ignored();

  if (!start_thread(fmt::format("surface-backend-{}-stdout", request.surface_id),
                    [out = std::move(child->out), frames = backend->m_frames, log = request.log]() mutable {
                      read_stdout(std::move(out), std::move(frames), std::move(log));
                    })) {
    kill_and_reap(pid);
    return std::unexpected(std::string("the thread that reads the backend's stdout could not be started"));
  }
  if (!start_thread(fmt::format("surface-backend-{}-stderr", request.surface_id),
                    [err = std::move(child->err), log = request.log]() mutable {
                      read_stderr(std::move(err), std::move(log));
                    })) {
    kill_and_reap(pid);
    return std::unexpected(std::string("the thread that reads the backend's stderr could not be started"));
  }
  return backend;
}

RunningBackend::~RunningBackend() {
  if (m_frames) m_frames->drop_receiver();
}

std::expected<bool, std::string> RunningBackend::has_exited() {
  if (m_wait_status) return true;
  int status = 0;
  const pid_t result = process::wait_child(static_cast<pid_t>(m_pid), &status, WNOHANG);
  if (result < 0) return std::unexpected(core::os::error_text(errno));
  if (result == 0) return false;
  m_wait_status = status;
  return true;
}

bool RunningBackend::is_running() {
  if (m_stop_reason) return false;
  const auto exited = has_exited();
  return exited && !*exited;
}

ExchangeFailure RunningBackend::stop_with(std::string message) {
  retire(message);
  return {.process_stopped = true, .message = std::move(message)};
}

RunningBackend::Written RunningBackend::write_line(std::string_view& line, std::optional<Clock::time_point> deadline,
                                                   int& error) {
  if (!m_stdin.is_open()) return Written::Closed;
  SigpipeBlocked blocked(m_sigpipe_ignored);
  while (!line.empty()) {
    const auto written = core::os::os().write(m_stdin.get(), line.data(), line.size());
    if (written > 0) {
      line.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) {
      error = errno;
      if (error == EPIPE) blocked.raised();
      return Written::Failed;
    }
    if (!deadline) return Written::Pending;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return Written::TimedOut;
    pollfd wait{.fd = m_stdin.get(), .events = POLLOUT, .revents = 0};
    if (core::os::os().poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
      error = errno;
      return Written::Failed;
    }
  }
  return Written::Done;
}

// The reader ended: the process is usually on its way out. One that closed its output and kept
// running would never give a status, so the wait is bounded like a stop's.
std::string RunningBackend::status_after_output_ended() {
  const auto until = Clock::now() + GRACE;
  for (;;) {
    const auto exited = has_exited();
    if (!exited) return fmt::format("status unknown ({})", exited.error());
    if (*exited) return status_words(*m_wait_status);
    if (Clock::now() >= until) return "status unknown (it closed its output and kept running)";
    std::this_thread::sleep_for(POLL_EVERY);
  }
}

std::expected<nlohmann::json, ExchangeFailure> RunningBackend::answer_of(StdoutFrame& frame, std::uint64_t id) {
  const auto broke = [&](std::string detail) {
    return std::unexpected(stop_with(fmt::format("the backend broke the protocol: {}", detail)));
  };
  if (!frame.value) return broke(fmt::format("the answer is not JSON: {}", frame.value.error()));
  auto& answer = *frame.value;
  if (!answer.is_object()) return broke("the answer is not a JSON object");
  const auto found = answer.find("id");
  assert(found != answer.end() && "the reader drops objects without an id");
  if (!found->is_number_unsigned()) return broke("the answer's id is not a request id");
  if (const auto received = found->get<std::uint64_t>(); received != id)
    return broke(fmt::format("the answer carries id {} but id {} was asked", received, id));
  if (const auto error = answer.find("error"); error != answer.end())
    return std::unexpected(ExchangeFailure{.message = wire::jsonrpc_error(*error)});
  if (const auto result = answer.find("result"); result != answer.end()) return std::move(*result);
  return broke("the answer carries neither 'result' nor 'error'");
}

// Waits for the frame that ends the exchange. The process is checked every EXIT_POLL meanwhile:
// one that exited while something of its own still holds its stdout would otherwise leave the
// channel open, and the call waiting, until the deadline.
std::expected<nlohmann::json, ExchangeFailure> RunningBackend::await_answer(std::uint64_t id, std::string_view method,
                                                                           Clock::time_point deadline) {
  std::optional<Clock::time_point> grace_ends;  // set once the process was found gone
  for (;;) {
    const auto until = std::min(deadline, grace_ends ? *grace_ends : Clock::now() + EXIT_POLL);
    StdoutFrame frame;
    switch (m_frames->receive(until, frame)) {
      case FrameChannel::Received::Frame: break;
      case FrameChannel::Received::Closed: return std::unexpected(exited_while_answering());
      case FrameChannel::Received::Flooded: return std::unexpected(stop_with(flood_break(*m_frames->flood())));
      case FrameChannel::Received::TimedOut:
        if (Clock::now() >= deadline) return std::unexpected(stop_with(timeout_text(method)));
        if (grace_ends) {
          if (Clock::now() >= *grace_ends) return std::unexpected(exited_while_answering());
        } else if (const auto exited = has_exited(); exited && *exited) {
          grace_ends = Clock::now() + EXIT_GRACE;  // what it wrote before it went may still be on its way
        }
        continue;
    }
    if (frame.kind == StdoutFrame::Kind::Oversized)
      return std::unexpected(stop_with(fmt::format(
          "the backend wrote {} bytes without a line break — a JSON-RPC frame is one line", frame.bytes)));
    return answer_of(frame, id);
  }
}

ExchangeFailure RunningBackend::exited_while_answering() {
  return stop_with(fmt::format("the backend exited while answering ({})", status_after_output_ended()));
}

std::string RunningBackend::timeout_text(std::string_view method) const {
  return fmt::format("the backend did not answer '{}' within {}s — it was stopped, and the next call starts a fresh one",
                     method, std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count());
}

std::expected<nlohmann::json, ExchangeFailure> RunningBackend::exchange(const SurfaceBackendRequest& request) {
  if (m_stop_reason)
    return std::unexpected(ExchangeFailure{true, fmt::format("this backend was already stopped: {}", *m_stop_reason)});
  // Before the exit check: a flood ends the reader, and the backend may die of its closed pipe.
  if (const auto flood = m_frames->flood()) return std::unexpected(stop_with(flood_break(*flood)));
  const auto exited = has_exited();
  if (!exited)
    return std::unexpected(
        ExchangeFailure{false, fmt::format("the backend process could not be checked: {}", exited.error())});
  if (*exited)
    return std::unexpected(stop_with(fmt::format("the backend exited before the request could be sent ({})",
                                                 status_words(*m_wait_status))));
  if (auto valid = request.validate(); !valid) return std::unexpected(ExchangeFailure{false, valid.error()});

  const std::uint64_t id = m_next_id++;
  const auto method = core::util::trim(request.method);
  auto text = request_line(id, method, request.params);
  if (!text) return std::unexpected(ExchangeFailure{false, fmt::format("the request could not be encoded: {}", text.error())});
  *text += '\n';

  // Decided before the write: a backend that never reads times out like one that never answers.
  const auto deadline = Clock::now() + m_timeout;
  m_frames->await(id);
  int error = 0;
  // What fits in the pipe now is written before the request's line is logged, so the backend
  // works meanwhile; the log's lock keeps its answer's line after it. Waiting for room is done
  // outside the lock, where the readers can go on logging what the backend writes.
  std::string_view unsent = *text;
  auto written = Written::Done;
  m_log->write_after(">", *text, [&] { written = write_line(unsent, std::nullopt, error); });
  if (written == Written::Pending) written = write_line(unsent, deadline, error);
  switch (written) {
    case Written::Done: break;
    case Written::Closed:
      return std::unexpected(stop_with("the request could not be delivered: the backend's stdin is already closed"));
    case Written::Pending:  // only a write without a deadline leaves this
    case Written::TimedOut: return std::unexpected(stop_with(timeout_text(method)));
    case Written::Failed:
      return std::unexpected(
          stop_with(fmt::format("the request could not be delivered: {}", core::os::error_text(error))));
  }
  return await_answer(id, method, deadline);
}

void RunningBackend::retire(std::string_view reason) {
  if (m_stop_reason) return;
  m_stop_reason = std::string(reason);
  m_log->write("#", fmt::format("stopping pid {} — {}", m_pid, reason));
  m_stdin.reset();
  wire::signal_process_group(m_pid, "TERM");
  const auto until = Clock::now() + GRACE;
  for (;;) {
    const auto exited = has_exited();
    if (!exited || *exited) break;
    if (Clock::now() >= until) {
      kill_and_reap(static_cast<pid_t>(m_pid));
      break;
    }
    std::this_thread::sleep_for(POLL_EVERY);
  }
  // Always: children the backend started must not outlive it.
  wire::signal_process_group(m_pid, "KILL");
  m_log->write("#", "stopped");
}

}  // namespace surface::backend
