// One live backend process: started inside its bundle in its own process group, read by two
// threads, spoken to one JSON-RPC line at a time, stopped with signals.
//
//   start ──▶ in service ──exchange fails (stopped) / retire──▶ stopped (stop_reason set, final)
//               │  ▲
//               └──┘ exchange: answered, error answer, refused request
#pragma once

#include "core/os/fd.h"
#include "surface/backend/backend_log.h"
#include "surface/backend/backend_request.h"
#include "surface/backend/frame_channel.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::backend {

// One line of standard output may take this much, its line feed included.
inline constexpr std::size_t MAX_FRAME = 64ull * 1024 * 1024;

struct ExchangeFailure {
  bool process_stopped = false;  // the manager then drops the process's slot
  std::string message = {};
};

struct BackendStart {
  std::string surface_id = {};
  std::filesystem::path bundle = {};
  std::filesystem::path program = {};       // from resolve_command
  std::string declared_command = {};        // as the manifest writes it, for messages
  std::vector<std::string> args = {};       // as the manifest writes them
  std::shared_ptr<BackendLog> log = {};
  std::chrono::milliseconds timeout = {};
};

class RunningBackend {
 public:
  // The started process with both reader threads running, or the message of what failed.
  static std::expected<std::unique_ptr<RunningBackend>, std::string> start(BackendStart request);
  // Closes the streams and lets the readers go; never signals (stopping is `retire`'s).
  ~RunningBackend();
  RunningBackend(const RunningBackend&) = delete;
  RunningBackend& operator=(const RunningBackend&) = delete;

  // The answer's "result", or why not. The caller holds this process's lock throughout.
  std::expected<nlohmann::json, ExchangeFailure> exchange(const SurfaceBackendRequest& request);

  // Stops the process and its group once, logging why; later calls do nothing.
  void retire(std::string_view reason);

  // In service and found alive by a non-blocking check (a failed check: not running).
  bool is_running();

  std::uint32_t pid() const { return m_pid; }

 private:
  RunningBackend() = default;
  enum class Written { Done, Pending, Closed, TimedOut, Failed };

  // Whether the child has ended (reaped once, its status kept), or the check's error text.
  std::expected<bool, std::string> has_exited();
  // Writes `line` to the backend's stdin, leaving in it what is not yet written; without a deadline
  // it writes only what fits now and says Pending for the rest.
  Written write_line(std::string_view& line, std::optional<std::chrono::steady_clock::time_point> deadline,
                     int& error);
  std::string status_after_output_ended();
  ExchangeFailure stop_with(std::string message);
  ExchangeFailure exited_while_answering();
  std::string timeout_text(std::string_view method) const;
  std::expected<nlohmann::json, ExchangeFailure> await_answer(std::uint64_t id, std::string_view method,
                                                              std::chrono::steady_clock::time_point deadline);
  std::expected<nlohmann::json, ExchangeFailure> answer_of(StdoutFrame& frame, std::uint64_t id);

  std::shared_ptr<FrameChannel> m_frames;
  std::optional<std::string> m_stop_reason;
  std::optional<int> m_wait_status;  // set once the child was reaped
  std::chrono::milliseconds m_timeout = {};
  std::shared_ptr<BackendLog> m_log;
  std::uint64_t m_next_id = 1;
  std::uint32_t m_pid = 0;
  core::os::Fd m_stdin;
  bool m_sigpipe_ignored = false;  // looked up once at the start rather than at every write
};

}  // namespace surface::backend
