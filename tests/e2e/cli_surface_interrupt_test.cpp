// Installs, upgrades and removals by `vellumo`, each killed with SIGKILL at a random moment: the
// next read-only `vellumo surfaces`, run before the killed process is reaped, already sees the
// surface whole and listed, or gone, and after it and the next install nothing the killed
// process left behind remains.
#include "e2e/cli_home.h"
#include "surface/install/install_rows.h"
#include "surface/support/bundle_fixture.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using e2e::CliHome;
using e2e::succeeds;
using surface_test::write_file;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 400;

// A bundle whose every file names its version, so a mixed copy shows.
void write_version(const std::filesystem::path& root, std::string_view version) {
  std::string manifest = surface_test::manifest_json("demo");
  manifest.replace(manifest.find("1.0.0"), 5, version);
  write_file(root / "surface.json", manifest);
  write_file(root / "index.html", fmt::format("<!doctype html>{}\n", version));
  for (int i = 0; i < FILES; ++i) write_file(root / fmt::format("d{}", i / 40) / fmt::format("f{}.js", i), version);
}

// "gone", the version of a whole installation, or what is wrong.
std::string state_of(const CliHome& home) {
  auto store = home.open_store();
  if (!store) return store.error().text();
  auto row = surface::install::surface_install_get(*store, "demo");
  if (!row) return row.error().text();
  const auto folder = home.data_dir() / "surfaces" / "demo";
  if (!*row) return std::filesystem::exists(folder) ? "a folder without a row" : "gone";
  const std::string version = (*row)->version;
  int files = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error); !error && it != decltype(it)(); ++it) {
    if (!it->is_regular_file() || it->path().extension() != ".js") continue;
    ++files;
    if (surface_test::read_text(it->path()) != version) return "a mixed copy under row " + version;
  }
  if (error) return "row " + version + " without its folder: " + error.message();
  if (files != FILES) return fmt::format("row {} with {} of {} files", version, files, FILES);
  if (surface_test::read_text(folder / "index.html") != fmt::format("<!doctype html>{}\n", version))
    return "an entry page of another version under row " + version;
  return version;
}

std::vector<std::string> leftovers(const CliHome& home) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.data_dir() / "surfaces"))
    if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename());
  return names;
}

// The surfaces folder's entries and the installed copy's own, to see a command start its work.
std::vector<std::string> listing(const CliHome& home) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& folder : {home.data_dir() / "surfaces", home.data_dir() / "surfaces" / "demo"})
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); it.increment(error))
      names.push_back(it->path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(CliSurfaceInterrupted, EveryKilledInstallUpgradeOrRemovalLeavesTheSurfaceWholeOrGone) {
  CliHome home;
  // The child inherits this test process's environment: its own data folder and home.
  ::setenv("VELLUMO_HOME", home.data_dir().c_str(), 1);
  ::setenv("HOME", home.root().c_str(), 1);
  ::unsetenv("VELLUMO_DB");
  ::unsetenv("XDG_DATA_HOME");
  // One source folder, so every version has the same origin; the other version waits beside it.
  const auto source = home.root() / "src" / "demo";
  const auto waiting = home.root() / "src" / "waiting";
  write_version(source, "1.0.0");
  write_version(waiting, "2.0.0");
  const auto probe = home.root() / "src" / "probe";
  write_file(probe / "surface.json", surface_test::manifest_json("probe"));
  write_file(probe / "index.html", "");

  const std::vector<std::string> install = {"surface-install", "--bundle", source.string()};
  const std::vector<std::string> remove = {"surface-remove", "demo"};
  const auto started = Clock::now();
  ASSERT_TRUE(succeeds(home.run(install)));
  const auto install_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  std::mt19937 random(20);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (int runs = 0; runs < 45 && Clock::now() < deadline; ++runs) {
    const int step = runs % 3;  // install, upgrade, remove
    if (step == 1) {  // the other version, over this one
      std::filesystem::rename(source, home.root() / "src" / "swap");
      std::filesystem::rename(waiting, source);
      std::filesystem::rename(home.root() / "src" / "swap", waiting);
    }
    if (step == 2 && state_of(home) == "gone") {
      ASSERT_TRUE(succeeds(home.run(install)));
    }
    const auto before = listing(home);
    const pid_t pid = e2e::start_quiet(step == 2 ? remove : install);
    ASSERT_GT(pid, 0);
    // Killed once it has changed the surfaces folder: a removal at once, since its whole work
    // takes a moment, an install at a random point of the time a whole install takes.
    const auto given_up = Clock::now() + std::chrono::seconds(2);
    while (listing(home) == before && Clock::now() < given_up) std::this_thread::yield();
    if (step != 2)
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, install_time)(random)));
    ::kill(pid, SIGKILL);
    // Not reaped until after the read: a killed process's pid outlives it until then.
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);

    // A reader comes first, before any write could put things right.
    const auto listed = home.run({"surfaces"});
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(succeeds(listed)) << "run " << runs;
    std::vector<std::string> demo_versions;
    const auto view = e2e::json_of(listed);
    for (const auto& surface : view["surfaces"])
      if (surface["surface_id"] == "demo") demo_versions.push_back(surface["version"]);
    const std::string read = state_of(home);
    EXPECT_TRUE(read == "gone" || read == "1.0.0" || read == "2.0.0") << "run " << runs << ", as read: " << read;
    EXPECT_EQ(demo_versions, read == "gone" ? std::vector<std::string>{} : std::vector<std::string>{read}) << "run " << runs;
    EXPECT_EQ(leftovers(home), std::vector<std::string>{}) << "run " << runs << ", as read";

    ASSERT_TRUE(succeeds(home.run({"surface-install", "--bundle", probe.string()}))) << "run " << runs;
    const std::string state = state_of(home);
    EXPECT_TRUE(state == "gone" || state == "1.0.0" || state == "2.0.0") << "run " << runs << ": " << state;
    EXPECT_EQ(leftovers(home), std::vector<std::string>{}) << "run " << runs;
    if (HasFailure()) break;
  }
}

}  // namespace
