// Process runner figures: the cost of one short child (`true`) through a logged step and a
// capture, beside posix_spawn + waitpid alone; and 100 MB of child output into a capped log,
// beside the same bytes piped through `cat > file`. Floors are measured in the same run.
#include "surface/process/exec.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace process = surface::process;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Medians of each candidate, run in turn round after round, so a shared machine's load drifts
// over all of them alike.
std::vector<double> interleaved_ms(int rounds, const std::vector<std::function<void()>>& runs) {
  std::vector<std::vector<double>> times(runs.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto start = Clock::now();
      runs[r]();
      times[r].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(median(t));
  return medians;
}

void spawn_and_wait(const char* program, std::vector<const char*> args) {
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0) std::abort();
  int status;
  waitpid(pid, &status, 0);
}

void report(const char* what, double ours, double floor) {
  std::printf("%-46s %9.3f ms   floor %9.3f ms   ratio %.2f\n", what, ours, floor, ours / floor);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vellumo-runner-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path truth = "/bin/true";
  constexpr int ROUNDS = 300;

  const auto short_child = interleaved_ms(ROUNDS, {
      [&] { spawn_and_wait("/bin/true", {}); },
      [&] {
        if (!process::run_step("true", truth, {}, dir, dir / "true.log", {1 << 20, std::chrono::seconds(60)})) std::abort();
      },
      [&] {
        if (!process::run_capture(truth, {}, dir, std::chrono::seconds(60))) std::abort();
      },
  });
  report("short child `true`: run_step", short_child[1], short_child[0]);
  report("short child `true`: run_capture", short_child[2], short_child[0]);

  const std::string bytes = "100000000";
  const auto log = dir / "flood.log";
  const auto copy = dir / "flood.copy";
  const std::string pipeline = "head -c " + bytes + " /dev/zero | cat > " + copy.string();
  const auto flood = interleaved_ms(5, {
      [&] {
        std::filesystem::remove(copy);
        spawn_and_wait("/bin/sh", {"-c", pipeline.c_str()});
      },
      [&] {
        std::filesystem::remove(log);
        if (!process::run_step("flood", "/bin/sh", {"-c", "head -c " + bytes + " /dev/zero"}, dir, log,
                            {200'000'000, std::chrono::seconds(120)})) {
          std::abort();
        }
      },
  });
  report("100 MB of output into a capped log", flood[1], flood[0]);
  std::filesystem::remove_all(dir);
  return 0;
}
