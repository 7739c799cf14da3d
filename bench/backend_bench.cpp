// Backend figures: JSON-RPC round trips through the manager to a running backend, beside a raw
// pipe echo of the same request bytes, the same backend over a bare pipe and that backend with its
// answers handed over by a reader thread, all in interleaved rounds of one run; what a call does
// besides the exchange, timed alone, and the recovery every call through the operation layer makes
// first; and cold start, from the call that spawns the backend to its first answer.
// The program is its own backend: "--backend" answers JSON-RPC lines, "--echo" copies lines back.
#include "core/store/store.h"
#include "surface/backend/backend_log.h"
#include "surface/backend/backends.h"
#include "surface/backend/frame_channel.h"
#include "surface/backend/line_reader.h"
#include "surface/backend/wire.h"
#include "surface/install/install_rows.h"
#include "surface/install/apply.h"
#include "surface/install/leftovers.h"
#include "surface/process/spawn.h"

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int serve_backend() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) return 3;
    std::cout << nlohmann::json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", request.value("params", nlohmann::json())}}.dump()
              << '\n' << std::flush;
  }
  return 0;
}

int serve_echo() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) std::cout << line << '\n' << std::flush;
  return 0;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

double per_second(int calls, Clock::duration took) { return calls / std::chrono::duration<double>(took).count(); }

// The same request line through a bare pipe child: write, read the line back. With "--echo" the
// child copies the line (the floor); with "--backend" it is the backend itself, without the manager.
double raw_pipe_rate(const fs::path& self, const char* mode, const std::string& line, int calls) {
  auto child = surface::process::spawn_piped(
      {.program = self, .args = {mode}, .stdin_mode = surface::process::Stdin::Pipe});
  if (!child) std::abort();
  surface::backend::LineReader reader(child->out.get(), 64 << 20);
  std::string back;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (::write(child->in.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    if (reader.next(back) != surface::backend::LineReader::Outcome::Line) std::abort();
  }
  const auto took = Clock::now() - start;
  child->in.reset();
  int status = 0;
  surface::process::wait_child(child->pid, &status, 0);
  return per_second(calls, took);
}

// The bare backend again, its answers read by a second thread and handed over through the
// manager's own channel: the floor of a design where one thread reads every line the backend writes.
double handed_over_rate(const fs::path& self, const std::string& line, int calls) {
  auto child = surface::process::spawn_piped(
      {.program = self, .args = {"--backend"}, .stdin_mode = surface::process::Stdin::Pipe});
  if (!child) std::abort();
  surface::backend::FrameChannel frames;
  std::thread reader([&frames, out = child->out.get()] {
    surface::backend::LineReader lines(out, 64 << 20);
    std::string back;
    while (lines.next(back) == surface::backend::LineReader::Outcome::Line)
      frames.send({.value = surface::backend::wire::parse_line(back), .bytes = back.size()});
    frames.close();
  });
  surface::backend::StdoutFrame frame;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    frames.await(1);
    if (::write(child->in.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    if (frames.receive(Clock::now() + std::chrono::seconds(30), frame) != surface::backend::FrameChannel::Received::Frame)
      std::abort();
  }
  const auto took = Clock::now() - start;
  child->in.reset();
  reader.join();
  int status = 0;
  surface::process::wait_child(child->pid, &status, 0);
  return per_second(calls, took);
}

// Microseconds per run of `step`, the median of five batches.
template <class F> double micros_each(int times, F&& step) {
  std::vector<double> batches;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) step();
    batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--backend") return serve_backend();
  if (argc > 1 && std::string(argv[1]) == "--echo") return serve_echo();
  // As both programs do: a closed backend pipe is an error value, never a signal.
  ::signal(SIGPIPE, SIG_IGN);
  const auto self = fs::read_symlink("/proc/self/exe");

  char pattern[] = "/tmp/vellumo-backend-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  auto store = core::store::Store::open(dir / "vellumo.db");
  if (!store) std::abort();
  const auto bundle = dir / "bundle";
  write_file(bundle / "surface.json",
             R"({"id":"bench","name":"Bench","version":"1.0.0","entry":"index.html",)"
             R"("contributes":[{"slot":"nav","title":"Bench","icon":"generic"}],)"
             R"("backend":{"command":"bin/backend","args":["--backend"]}})");
  write_file(bundle / "index.html", "<!doctype html>\n");
  write_file(bundle / "bin" / "backend", "#!/bin/sh\nexec '" + self.string() + "' \"$@\"\n");
  if (!surface::install::install_bundle(*store, dir / "surfaces", bundle, 1)) std::abort();

  surface::backend::SurfaceBackends backends(dir / "logs");
  const surface::backend::SurfaceBackendRequest request{.method = "bench.echo", .params = {{"n", 12345}, {"text", "hello"}}};
  const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"bench.echo","params":{"n":12345,"text":"hello"}})" "\n";

  std::vector<double> cold;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    if (!backends.call(*store, dir / "surfaces", "bench", {}, request)) std::abort();
    cold.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    backends.shutdown_surface("bench");
  }
  std::sort(cold.begin(), cold.end());

  // Rounds interleave the three, each round in another order, so a stretch of load on this shared
  // machine falls on all of them; medians, and the ratio within each round, are what is printed.
  constexpr int CALLS = 20'000;
  constexpr int ROUNDS = 7;
  if (!backends.call(*store, dir / "surfaces", "bench", {}, request)) std::abort();
  const auto manager_rate = [&](int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
      if (!backends.call(*store, dir / "surfaces", "bench", {}, request)) std::abort();
    return per_second(calls, Clock::now() - start);
  };
  std::vector<double> rpc, raw, direct, handed, manager_per_direct, manager_per_handed;
  for (int round = 0; round < ROUNDS; ++round) {
    double rates[4] = {};
    for (int k = 0; k < 4; ++k) {
      const int which = (round + k) % 4;
      if (which == 0) rates[0] = manager_rate(CALLS);
      if (which == 1) rates[1] = raw_pipe_rate(self, "--echo", line, CALLS);
      if (which == 2) rates[2] = raw_pipe_rate(self, "--backend", line, CALLS);
      if (which == 3) rates[3] = handed_over_rate(self, line, CALLS);
    }
    rpc.push_back(rates[0]);
    raw.push_back(rates[1]);
    direct.push_back(rates[2]);
    handed.push_back(rates[3]);
    manager_per_direct.push_back(rates[2] / rates[0]);
    manager_per_handed.push_back(rates[3] / rates[0]);
  }
  // What a call does besides the exchange, each alone: the install row's read, one log line, the
  // check that the process is still there; and the recovery a call through the operation layer
  // makes before it, here with nothing to recover.
  const double row_us = micros_each(CALLS, [&] {
    if (!surface::install::surface_install_get(*store, "bench")) std::abort();
  });
  auto log = surface::backend::BackendLog::open("bench", dir / "logs" / "alone.log");
  if (!log) std::abort();
  const double log_us = micros_each(CALLS, [&] { (*log)->write(">", line); });
  const auto running = backends.status("bench", {});
  const double check_us = micros_each(CALLS, [&] {
    int status = 0;
    if (surface::process::wait_child(static_cast<pid_t>(*running.pid), &status, WNOHANG) != 0) std::abort();
  });
  const double recover_us = micros_each(CALLS, [&] {
    (void)surface::install::recover_for_reading(*store, dir / "surfaces");
  });
  backends.shutdown_all();

  const auto spread = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return std::array{values[values.size() / 2], values.front(), values.back()};
  };
  const auto [m_rpc, lo_rpc, hi_rpc] = spread(rpc);
  const auto [m_raw, lo_raw, hi_raw] = spread(raw);
  const auto [m_direct, lo_direct, hi_direct] = spread(direct);
  const auto [m_handed, lo_handed, hi_handed] = spread(handed);
  const auto [m_ratio, lo_ratio, hi_ratio] = spread(manager_per_direct);
  const auto [m_hratio, lo_hratio, hi_hratio] = spread(manager_per_handed);
  std::printf("medians of %d interleaved rounds of %d calls (min, max)\n", ROUNDS, CALLS);
  std::printf("JSON-RPC round trips through the manager   %10.0f calls/s (%.0f, %.0f)\n", m_rpc, lo_rpc, hi_rpc);
  std::printf("raw pipe echo of the same bytes            %10.0f calls/s (%.0f, %.0f)\n", m_raw, lo_raw, hi_raw);
  std::printf("the same backend over a bare pipe          %10.0f calls/s (%.0f, %.0f)\n", m_direct, lo_direct,
              hi_direct);
  std::printf("the bare backend, answers handed over       %10.0f calls/s (%.0f, %.0f)\n", m_handed, lo_handed,
              hi_handed);
  std::printf("ratio (raw / manager)                      %10.2f\n", m_raw / m_rpc);
  std::printf("ratio (raw / bare backend)                 %10.2f\n", m_raw / m_direct);
  std::printf("time per call, manager / bare backend      %10.2f (within a round: median %.2f, min %.2f, max %.2f; aim: at most 2)\n",
              m_direct / m_rpc, m_ratio, lo_ratio, hi_ratio);
  std::printf("time per call, manager / handed over       %10.2f (within a round: median %.2f, min %.2f, max %.2f)\n",
              m_handed / m_rpc, m_hratio, lo_hratio, hi_hratio);
  std::printf("time per call: manager %.1f us, bare backend %.1f us, handed over %.1f us\n", 1e6 / m_rpc,
              1e6 / m_direct, 1e6 / m_handed);
  std::printf("alone: install row read %.2f us, log line %.2f us, exit check %.2f us, recovery before a call %.2f us\n",
              row_us, log_us, check_us, recover_us);
  std::printf("cold start, spawn to first answer          %10.2f ms median (min %.2f, max %.2f)\n",
              cold[cold.size() / 2], cold.front(), cold.back());
  fs::remove_all(dir);
  return 0;
}
