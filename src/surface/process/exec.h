// Every external program of the surface packages runs through here: a logged step (`run_step`,
// output into a capped log, a time limit) or a short query (`run_capture`, output into memory).
// Children get stdin from /dev/null and lead their own process group; a stop reaches the group.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace surface::process {

struct StepRun {
  std::string detail = {};  // one line for the user
  std::filesystem::path log_path = {};
  bool ok = false;         // ended by itself with exit code 0
  bool truncated = false;  // part of this step's section did not fit the byte limit
};

struct CapturedRun {
  std::string stdout_text = {};
  std::string stderr_text = {};
  bool ok = false;
};

// The person's Stop, shared with whoever raises it; a step reads it while it waits.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

struct StepLimits {
  std::uint64_t max_output_bytes = 0;
  std::chrono::seconds timeout = std::chrono::seconds(0);
  const std::atomic<bool>* stop = nullptr;  // raised: the group is ended as at the deadline; outlives the step
};

// Variables set over the inherited environment for one child.
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t CHUNK_BYTES = 8192;
constexpr std::size_t CAPTURE_BYTES = 32768;
constexpr std::string_view NOTICE =
    "\n[vellumo: output stopped being recorded at the size limit; the rest of this build's output was discarded]\n";

// Appends one section to the log; fails (I/O text) when the log cannot be opened or the program
// cannot start. Blocks until the child is reaped and its output drained.
std::expected<StepRun, std::string> run_step(std::string_view label, const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& folder,
                                             const std::filesystem::path& log_path, const StepLimits& limits,
                                             const Env& env = {});

// Output as text (invalid UTF-8 replaced), each stream kept to about 32 KiB; fails when the
// program cannot start. Not ok after a time-out.
std::expected<CapturedRun, std::string> run_capture(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& folder,
                                                    std::chrono::milliseconds timeout, const Env& env = {});

// The first entry of a ':'-separated search path holding a regular file of that name.
std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view path_list);

// The program's path, then each argument after one blank, unquoted.
std::string describe(const std::filesystem::path& program, const std::vector<std::string>& args);

// "exit status: 3", "signal: 15 (SIGTERM)", with " (core dumped)" when the system says so.
std::string status_text(int wait_status);

}  // namespace surface::process
