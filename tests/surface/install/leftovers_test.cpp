// What killed installs and removals leave in the surfaces folder: a sweep puts each surface back
// whole with its row, or takes it away, and deletes the rest once the process that made it ended.
#include "surface/install/leftovers.h"

#include "surface/install/apply.h"
#include "surface/install/install_rows.h"
#include "support/ended_pid.h"
#include "support/lock_holder.h"
#include "support/os_fault.h"
#include "support/store_test.h"
#include "surface/support/bundle_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>

namespace {

using namespace surface::install;
using surface_test::write_file;
using test_support::ended_pid;

// A copy of "demo" at `version`, as a bundle or as an installed copy.
void write_copy(const std::filesystem::path& folder, std::string_view version) {
  std::string manifest = surface_test::manifest_json("demo");
  manifest.replace(manifest.find("1.0.0"), 5, version);
  write_file(folder / "surface.json", manifest);
  write_file(folder / "index.html", "");
  write_file(folder / "v.txt", version);
}

class Leftovers : public test_support::StoreTest {
 protected:
  std::filesystem::path surfaces() const { return dir() / "surfaces"; }
  std::filesystem::path installed() const { return surfaces() / "demo"; }
  void install(std::string_view version) const {
    const auto bundle = dir() / "bundle";
    write_copy(bundle, version);
    auto row = install_bundle_from(store(), surfaces(), bundle, 1, Origin::local(bundle));
    ASSERT_TRUE(row) << row.error().text();
  }
  // "gone", or the version of the row when the installed copy is that version's.
  std::string state() const {
    auto row = surface_install_get(store(), "demo");
    if (!*row) return std::filesystem::exists(installed()) ? "a folder without a row" : "gone";
    const auto copy = surface_test::read_text(installed() / "v.txt");
    return copy == (*row)->version ? copy : "row " + (*row)->version + " over copy '" + copy + "'";
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(surfaces())) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

// A killed writer's pid tells nothing: before its parent reaps it, kill(pid, 0) still succeeds,
// and after, another process may get the same pid.
TEST_F(Leftovers, TheNextReadFindsEachKilledOperationWholeOrGone) {
  test_support::LockHolder unreaped({});
  unreaped.kill_unreaped();
  const struct {
    std::string_view what;
    pid_t pid;
  } writers[] = {{"reaped", ended_pid()}, {"not reaped yet", unreaped.pid()}, {"whose pid is another's now", ::getppid()}};
  for (const auto& writer : writers) {
    const auto named = [&](std::string_view kind) {
      return dir() / "surfaces" / fmt::format(".{}-demo-{}-7{}", kind, writer.pid, kind == "staging" ? "-0" : "");
    };
    const struct {
      std::string what;
      std::function<void()> kill;
      std::string state;
    } cases[] = {
        {"a removal killed before its row went", [&] {
           install("1.0.0");
           std::filesystem::rename(installed(), named("removed"));
         }, "1.0.0"},
        {"a removal killed after its row went", [&] {
           install("1.0.0");
           std::filesystem::rename(installed(), named("removed"));
           ASSERT_TRUE(surface_install_delete(store(), "demo"));
         }, "gone"},
        {"an upgrade killed before its new copy went in", [&] {
           install("1.0.0");
           write_copy(named("staging"), "2.0.0");
           std::filesystem::rename(installed(), named("replaced"));
         }, "1.0.0"},
        {"an upgrade killed before its row was written", [&] {
           install("1.0.0");
           std::filesystem::copy(installed(), named("replaced"));
           write_copy(installed(), "2.0.0");
         }, "1.0.0"},
        {"an upgrade killed before the old copy was deleted", [&] {
           install("2.0.0");
           write_copy(named("replaced"), "1.0.0");
         }, "2.0.0"},
        {"a first install killed between its row and its copy", [&] {
           install("1.0.0");
           std::filesystem::rename(installed(), named("staging"));
         }, "1.0.0"},
        {"a first install killed while copying", [&] { write_copy(named("staging"), "1.0.0"); }, "gone"},
    };
    for (const auto& c : cases) {
      std::filesystem::remove_all(surfaces());
      ASSERT_TRUE(surface_install_delete(store(), "demo"));
      std::filesystem::create_directories(surfaces());
      c.kill();
      (void)recover_for_reading(store(), surfaces());  // a read, before any install or removal
      EXPECT_EQ(state(), c.state) << c.what << ", a writer " << writer.what;
      EXPECT_EQ(entries(), c.state == "gone" ? std::vector<std::string>{} : std::vector<std::string>{"demo"})
          << c.what << ", a writer " << writer.what;
    }
  }
}

// A read that comes between an install's making its staging folder and locking it sweeps the
// folder as a killed install's; the install then stages again rather than copy into nothing.
TEST_F(Leftovers, AStagingFolderSweptBeforeItsLockIsMadeAgain) {
  std::filesystem::create_directories(surfaces());
  static std::function<void(int)> before_lock;
  int reads = 0;
  before_lock = [&](int fd) {
    const auto named = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd)).filename().string();
    if (named.starts_with(".staging-") && reads++ == 0) (void)recover_for_reading(store(), surfaces());
  };
  auto& table = core::os::os();
  const auto real_flock = table.flock;
  table.flock = [](int fd, int operation) {
    if (operation == LOCK_EX) before_lock(fd);
    return core::os::real_os().flock(fd, operation);
  };
  const auto bundle = dir() / "bundle";
  write_copy(bundle, "1.0.0");
  auto row = install_bundle_from(store(), surfaces(), bundle, 1, Origin::local(bundle));
  table.flock = real_flock;
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(state(), "1.0.0");
  EXPECT_EQ(entries(), std::vector<std::string>{"demo"});
}

// A bounded install whose copy is made while another process takes the folder alone gives up at the
// swap: the installed copy, its row and the folder's entries stay as they were.
TEST_F(Leftovers, ABoundedUpgradeRefusedAtItsSwapLeavesNoStagedCopy) {
  install("1.0.0");
  static int folder_locks;
  folder_locks = 0;
  auto& table = core::os::os();
  const auto real_flock = table.flock;
  table.flock = [](int fd, int operation) {
    const auto named = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd)).filename().string();
    if (named == "surfaces" && (operation & LOCK_EX) != 0 && folder_locks++ > 0) {
      errno = EWOULDBLOCK;
      return -1;
    }
    return core::os::real_os().flock(fd, operation);
  };
  const auto bundle = dir() / "bundle";
  write_copy(bundle, "2.0.0");
  auto row = install_bundle_from(store(), surfaces(), bundle, 2, Origin::local(bundle), std::chrono::milliseconds(20));
  table.flock = real_flock;
  ASSERT_FALSE(row);
  EXPECT_TRUE(row.error().text().ends_with("for over 20 ms (it may be stopped) — try again once it has finished; nothing "
                                           "was changed"))
      << row.error().text();
  EXPECT_EQ(state(), "1.0.0");
  EXPECT_EQ(entries(), std::vector<std::string>{"demo"});
}

TEST_F(Leftovers, ACopyThatCannotBeReadIsLeftForALaterRead) {
  const pid_t dead = ended_pid();
  const auto named = [&](std::string_view kind) { return dir() / "surfaces" / fmt::format(".{}-demo-{}-7{}", kind, dead, kind == "staging" ? "-0" : ""); };
  const auto upgrade_before_its_row = [&] {
    install("1.0.0");
    std::filesystem::copy(installed(), named("replaced"));
    write_copy(installed(), "2.0.0");
  };
  const struct {
    std::string what;
    std::function<void()> kill;
    std::string unreadable;  // a part of the path whose reads fail with EIO
  } cases[] = {
      {"a first install killed between its row and its copy", [&] {
         install("1.0.0");
         std::filesystem::rename(installed(), named("staging"));
       }, ".staging-"},
      {"an upgrade killed before its row, its old copy unreadable", upgrade_before_its_row, ".replaced-"},
      {"an upgrade killed before its row, its new copy unreadable", upgrade_before_its_row, "demo/surface.json"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(surfaces());
    ASSERT_TRUE(surface_install_delete(store(), "demo"));
    std::filesystem::create_directories(surfaces());
    c.kill();
    const auto left = entries();
    {
      const auto fault = test_support::OsFault::fail<&core::os::OsCalls::open>(EIO, {.path_has = c.unreadable, .times = -1});
      (void)recover_for_reading(store(), surfaces());
      EXPECT_GT(fault.failed(), 0) << c.what;
    }
    EXPECT_EQ(entries(), left) << c.what << ": a copy it could not read was deleted";
    (void)recover_for_reading(store(), surfaces());
    EXPECT_EQ(state(), "1.0.0") << c.what;
    EXPECT_EQ(entries(), std::vector<std::string>{"demo"}) << c.what;
  }
}

TEST_F(Leftovers, AReaderWaitsWhileAnInstallHoldsTheFolderAlone) {
  install("1.0.0");
  std::atomic<bool> read = false;
  std::thread reader;
  {
    const auto alone = SurfacesLock::take(surfaces(), SurfacesLock::Mode::Exclusive);
    reader = std::thread([&] {
      const auto shared = recover_for_reading(store(), surfaces());
      read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(read) << "a reader went on while the folder was being changed";
  }
  reader.join();
  EXPECT_TRUE(read);
}

// A running writer is told by its lock, whatever pid its folders' names carry (its own in
// another pid namespace); once it is killed, even before it is reaped, they go.
TEST_F(Leftovers, TheNextInstallKeepsWhatRunningProcessesAndOthersMade) {
  const pid_t dead = ended_pid();
  const std::vector<std::string> running = {fmt::format(".replaced-demo-{}-5", dead), fmt::format(".staging-demo-{}-5-0", dead)};
  const std::vector<std::string> others = {".staging-notes", "notes.txt"};
  for (const auto& name : running) write_file(surfaces() / name / "x", "");
  for (const auto& name : others) write_file(surfaces() / name / "x", "");
  for (const auto& name : {fmt::format(".staging-other-tool-{}-5-0", dead), fmt::format(".replaced-demo-{}-6", ::getppid())})
    write_file(surfaces() / name / "x", "");
  test_support::LockHolder writer({surfaces() / running[0], surfaces() / running[1]});
  ASSERT_TRUE(writer.holding());
  install("1.0.0");
  std::vector<std::string> left = others;
  left.insert(left.end(), running.begin(), running.end());
  left.push_back("demo");
  std::ranges::sort(left);
  EXPECT_EQ(entries(), left);

  writer.kill_unreaped();
  (void)recover_for_reading(store(), surfaces());
  EXPECT_EQ(entries(), (std::vector<std::string>{".staging-notes", "demo", "notes.txt"}));
  EXPECT_EQ(state(), "1.0.0");
}

}  // namespace
