// Backend figures: JSON-RPC round trips through the manager to a running backend, beside a raw
// pipe echo of the same request bytes through a child of the same program, in the same run; and
// cold start, from the call that spawns the backend to its first answer.
// The program is its own backend: "--backend" answers JSON-RPC lines, "--echo" copies lines back.
#include "core/store/store.h"
#include "surface/backend/backends.h"
#include "surface/backend/line_reader.h"
#include "surface/install/apply.h"
#include "surface/process/spawn.h"

#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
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

  constexpr int CALLS = 20'000;
  if (!backends.call(*store, dir / "surfaces", "bench", {}, request)) std::abort();
  double best_rpc = 0;
  double best_raw = 0;
  double best_direct = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < CALLS; ++i)
      if (!backends.call(*store, dir / "surfaces", "bench", {}, request)) std::abort();
    best_rpc = std::max(best_rpc, per_second(CALLS, Clock::now() - start));
    best_raw = std::max(best_raw, raw_pipe_rate(self, "--echo", line, CALLS));
    best_direct = std::max(best_direct, raw_pipe_rate(self, "--backend", line, CALLS));
  }
  backends.shutdown_all();

  std::printf("JSON-RPC round trips through the manager   %10.0f calls/s\n", best_rpc);
  std::printf("raw pipe echo of the same bytes            %10.0f calls/s\n", best_raw);
  std::printf("the same backend over a bare pipe          %10.0f calls/s\n", best_direct);
  std::printf("ratio (raw / manager)                      %10.2f\n", best_raw / best_rpc);
  std::printf("ratio (raw / bare backend)                 %10.2f\n", best_raw / best_direct);
  std::printf("time per call, manager / bare backend      %10.2f\n", best_direct / best_rpc);
  std::printf("cold start, spawn to first answer          %10.2f ms median (min %.2f, max %.2f)\n",
              cold[cold.size() / 2], cold.front(), cold.back());
  fs::remove_all(dir);
  return 0;
}
