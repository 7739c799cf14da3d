// Surface install figures: installing a bundle of 2,000 files (20 MB) and removing it, each beside
// `cp -a` and `rm -rf` of the same tree in the same run (the floor), installing a chain of 1,500
// folders beside `cp -a` of it, and the bundle walk of a 10,000-file tree beside `find -type f`
// and beside `find` printing each file's size, which like the walk must stat every file. And the
// recovery step every read of the surfaces makes, with nothing to recover, beside one listing of
// the surfaces folder.
// Medians of five runs; ratios against the floor.
#include "core/store/store.h"
#include "surface/install/apply.h"
#include "surface/install/bundle.h"
#include "surface/install/leftovers.h"
#include "surface/install/remove.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 5;

double time_ms(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median_of(const std::function<void()>& prepare, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < RUNS; ++i) {
    prepare();
    times.push_back(time_ms(run));
  }
  std::ranges::sort(times);
  return times[RUNS / 2];
}

void run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// `files` files spread over folders of 50, each `bytes` long, plus a manifest and entry page.
void make_tree(const std::filesystem::path& root, int files, std::size_t bytes) {
  std::filesystem::create_directories(root);
  std::ofstream(root / "surface.json")
      << R"({"id":"bench","name":"Bench","version":"1","entry":"index.html",)"
         R"("contributes":[{"slot":"nav","title":"Bench","icon":"generic"}]})";
  std::ofstream(root / "index.html") << "<!doctype html>\n";
  const std::string content(bytes, 'x');
  for (int i = 0; i < files - 2; ++i) {
    const auto folder = root / fmt::format("d{:03}", i / 50);
    if (i % 50 == 0) std::filesystem::create_directories(folder);
    std::ofstream(folder / fmt::format("f{:04}.js", i), std::ios::binary) << content;
  }
}

// A chain of `depth` folders named "d", a one-byte file in each: the install's cost per folder
// must not grow with the folder's depth.
void make_chain(const std::filesystem::path& root, int depth) {
  make_tree(root, 2, 0);
  std::string relative;
  for (int level = 0; level < depth; ++level) {
    relative += "d/";
    std::filesystem::create_directory(root / relative);
    std::ofstream(root / relative / "f.js") << 'x';
  }
}

void check(bool ok, std::string_view what) {
  if (!ok) {
    fmt::print(stderr, "benchmark step failed: {}\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  const auto base = std::filesystem::temp_directory_path() / fmt::format("vellumo-install-bench-{}", ::getpid());
  const auto bundle = base / "bundle";
  const auto surfaces = base / "surfaces";
  make_tree(bundle, 2000, 10'000);
  auto store = core::store::Store::open(base / "vellumo.db");
  check(store.has_value(), "open the store");

  const double cp = median_of([&] { std::filesystem::remove_all(base / "copy"); },
                              [&] { run_program({"cp", "-a", bundle.string(), (base / "copy").string()}); });
  const double rm = median_of([&] { run_program({"cp", "-a", bundle.string(), (base / "copy").string()}); },
                              [&] { run_program({"rm", "-rf", (base / "copy").string()}); });
  const double install = median_of([&] { check(*surface::install::remove_install(*store, surfaces, "bench") || true, "clear"); },
                                   [&] {
                                     auto row = surface::install::install_bundle_from(*store, surfaces, bundle, 1,
                                                                                      surface::install::Origin::local(bundle));
                                     check(row.has_value(), row ? "" : row.error().text());
                                   });
  const double remove = median_of(
      [&] {
        auto row = surface::install::install_bundle_from(*store, surfaces, bundle, 1, surface::install::Origin::local(bundle));
        check(row.has_value(), "install before removal");
      },
      [&] { check(surface::install::remove_install(*store, surfaces, "bench").value_or(false), "remove"); });

  const auto big = base / "walk";
  make_tree(big, 10'000, 16);
  const double find = median_of([] {}, [&] { run_program({"find", big.string(), "-type", "f"}); });
  const double find_sizes = median_of([] {}, [&] { run_program({"find", big.string(), "-type", "f", "-printf", "%s\n"}); });
  const double walk = median_of([] {}, [&] {
    std::vector<surface::install::bundle::BundleFile> files;
    std::uint64_t total = 0;
    check(surface::install::bundle::collect_files(big, big, 20'000, 1ull << 40, files, total).has_value(), "walk");
    check(files.size() == 10'000, "walk count");
  });

  // Deep enough to show a cost per folder that grows with depth, shallow enough that the staged
  // copy's paths stay under PATH_MAX.
  const auto chain = base / "chain";
  make_chain(chain, 1'500);
  const double cp_chain = median_of([&] { std::filesystem::remove_all(base / "chain-copy"); },
                                    [&] { run_program({"cp", "-a", chain.string(), (base / "chain-copy").string()}); });
  const double install_chain = median_of(
      [&] { check(*surface::install::remove_install(*store, surfaces, "bench") || true, "clear"); },
      [&] {
        auto row = surface::install::install_bundle_from(*store, surfaces, chain, 1, surface::install::Origin::local(chain));
        check(row.has_value(), row ? "" : row.error().text());
      });

  constexpr int READS = 10'000;
  const double listings = median_of([] {}, [&] {
    for (int i = 0; i < READS; ++i) check(std::distance(std::filesystem::directory_iterator(surfaces), {}) > 0, "list");
  });
  const double recoveries = median_of([] {}, [&] {
    for (int i = 0; i < READS; ++i) (void)surface::install::recover_for_reading(*store, surfaces);
  });

  fmt::print("install 2,000 files / 20 MB: {:8.1f} ms   cp -a:  {:8.1f} ms   ratio {:.2f} (aim <= 1.5)\n", install, cp, install / cp);
  fmt::print("install 1,500 folders deep:  {:8.1f} ms   cp -a:  {:8.1f} ms   ratio {:.2f} (aim <= 2)\n", install_chain, cp_chain,
             install_chain / cp_chain);
  fmt::print("remove  2,000 files / 20 MB: {:8.1f} ms   rm -rf: {:8.1f} ms   ratio {:.2f}\n", remove, rm, remove / rm);
  fmt::print("walk   10,000 files:          {:8.1f} ms   find:   {:8.1f} ms   ratio {:.2f} (aim <= 2)\n", walk, find, walk / find);
  fmt::print("walk   10,000 files:          {:8.1f} ms   find -printf %s: {:8.1f} ms   ratio {:.2f}\n", walk, find_sizes,
             walk / find_sizes);
  fmt::print("recovery with nothing to recover: {:6.2f} us   one listing: {:6.2f} us   ratio {:.2f}\n", recoveries * 1000 / READS,
             listings * 1000 / READS, recoveries / listings);
  std::filesystem::remove_all(base);
  return 0;
}
