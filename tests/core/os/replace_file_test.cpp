/*
 * Checks the replacing of a file by way of a temporary that is renamed over it, and the sweep that
 * clears temporaries left by ended writers. Failures are injected through the os() call table,
 * either with an OsFault or by swapping an entry by hand. Each test then looks at the folder
 * itself, since the promise is about what is left there: the old or the new content whole, and no
 * stray temporary.
 */
#include "core/os/replace_file.h"
#include "support/ended_pid.h"
#include "support/fake_tools.h"
#include "support/lock_holder.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace {

namespace fs = std::filesystem;
using core::os::OsCalls;
using core::os::replace_file;
using core::os::ReplaceStep;
using test_support::OsFault;

// Entries come in no particular order, so a caller that expects more than one name has to sort
// first.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(ReplaceFile, AFailedStepLeavesTheOldFileAndNoTemporary) {
  const struct {
    std::string_view name;
    // A function that makes the fault, not the fault itself: it is installed only when its own
    // case runs, so the six faults are never active together.
    std::function<OsFault()> fault;
    ReplaceStep step;
    int error;
  } cases[] = {
      {"open", [] { return OsFault::fail<&OsCalls::open>(EACCES, {.path_has = ".new-"}); }, ReplaceStep::Create, EACCES},
      {"fchmod", [] { return OsFault::fail<&OsCalls::fchmod>(EPERM); }, ReplaceStep::Chmod, EPERM},
      {"write", [] { return OsFault::fail<&OsCalls::write>(ENOSPC); }, ReplaceStep::Write, ENOSPC},
      {"fsync", [] { return OsFault::fail<&OsCalls::fsync>(EIO); }, ReplaceStep::Flush, EIO},
      {"close", [] { return OsFault::fail<&OsCalls::close>(EIO); }, ReplaceStep::Close, EIO},
      {"rename", [] { return OsFault::fail<&OsCalls::rename>(EXDEV); }, ReplaceStep::Rename, EXDEV},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto target = dir / "notes.json";
    test_support::write_file(target, "old");
    {
      // The fault must be in place before the call and gone before the folder is examined; the
      // inner block sees to both.
      const auto fault = c.fault();
      const auto replaced = replace_file(target, "new", {.temporary_prefix = ".new-", .mode = 0600});
      ASSERT_FALSE(replaced) << c.name;
      EXPECT_EQ(replaced.error().step, c.step) << c.name;
      EXPECT_EQ(replaced.error().error, c.error) << c.name;
      EXPECT_EQ(replaced.error().temporary.parent_path(), dir.path()) << c.name;
      EXPECT_TRUE(replaced.error().temporary.filename().string().starts_with(".new-")) << c.name;
      // Shows that the step really met the injected failure.
      EXPECT_EQ(fault.failed(), 1) << c.name;
    }
    EXPECT_EQ(test_support::read_file(target), "old") << c.name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.json"}) << c.name;
  }
}

// The writer's lock tells, not the pid its file's name carries: a killed writer not yet reaped
// still has its pid, and one in another pid namespace has a pid that means nothing here.
TEST(ReplaceFile, OnlyTheTemporariesOfEndedWritersAreRemoved) {
  test_support::TempDir dir;
  const auto dead = test_support::ended_pid();
  test_support::LockHolder zombie({});
  zombie.kill_unreaped();
  // Builds a name of prefix, pid, counter and a fixed ending, such as .notes.json.tmp-4242-0-123
  // for pid 4242.
  const auto named = [](pid_t pid, std::string_view prefix = ".notes.json.tmp-", int counter = 0) {
    return fmt::format("{}{}-{}-123", prefix, pid, counter);
  };
  // A flock belongs to the open file, not the process, so a probe that opens the file anew is
  // turned away even by a lock this same process holds. Counter 1 keeps the name apart from
  // locked_elsewhere, which uses the same pid.
  const auto locked_here = dir / named(dead, ".notes.json.tmp-", 1);  // this process, under another pid
  const auto locked_elsewhere = dir / named(dead);                    // another process, under another pid
  const std::vector<std::string> kept = {
      locked_here.filename(),
      locked_elsewhere.filename(),
      named(dead, "index.json.part-"),              // another caller's
      fmt::format(".notes.json.tmp-{}", dead),      // not a name replace_file gives
      "notes.json",
  };
  for (const auto& name : kept) test_support::write_file(dir / name, "sk-kept");
  // All three pids still exist: a killed but unreaped child, the parent and this process. No one
  // holds a lock on the files, so they must go; a check of whether the pid is alive would keep
  // them.
  const std::vector<std::string> abandoned = {named(zombie.pid()), named(::getppid()), named(::getpid())};
  for (const auto& name : abandoned) test_support::write_file(dir / name, "sk-abandoned");
  // Both locks are taken once the files exist and are held until the test ends, so they cover the
  // sweep.
  auto here = core::os::WriterLock::take(locked_here);
  ASSERT_TRUE(here && here->held());
  test_support::LockHolder elsewhere({locked_elsewhere});
  ASSERT_TRUE(elsewhere.holding());

  core::os::remove_abandoned_temporaries(dir.path(), [](std::string_view prefix) { return prefix == ".notes.json.tmp-"; });
  auto left = names_in(dir.path());
  std::ranges::sort(left);
  auto expected = kept;
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
}

// A sweep that probes a new file before its writer's lock is in deletes it; the writer then
// makes another instead of writing into a file no name leads to.
TEST(ReplaceFile, ANewFileASweepTookBeforeItsLockIsMadeAgain) {
  test_support::TempDir dir;
  const auto target = dir / "notes.json";
  int sweeps = 0;
  // Static because the table entry is a plain function pointer: the lambda stored there can
  // capture nothing and reaches the sweep only this way.
  static std::function<void()> sweep;
  sweep = [&] {
    // Only the first waiting lock triggers a sweep, so the second temporary survives and the
    // writer can finish.
    if (sweeps++ == 0)
      core::os::remove_abandoned_temporaries(dir.path(), [](std::string_view prefix) { return prefix == ".new-"; });
  };
  auto& table = core::os::os();
  const auto real_flock = table.flock;
  // The sweep's own probes also come through here, but they carry LOCK_NB and so do not start
  // another sweep.
  table.flock = [](int fd, int operation) {
    if ((operation & LOCK_NB) == 0) sweep();  // the writer's lock, which waits
    return core::os::real_os().flock(fd, operation);
  };
  const auto replaced = replace_file(target, "new", {.temporary_prefix = ".new-"});
  // Put back before the assertions, because a failed ASSERT leaves the test at once and would
  // leave the hook in place for later tests.
  table.flock = real_flock;
  ASSERT_TRUE(replaced);
  // One waiting lock for the file that was swept away and one for its replacement.
  EXPECT_EQ(sweeps, 2);
  EXPECT_EQ(test_support::read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.json"});
}

TEST(ReplaceFile, AFolderThatCannotBeFlushedIsAWarningOnANewFileInPlace) {
  test_support::TempDir dir;
  const auto target = dir / "notes.json";
  const auto fault = OsFault::fail<&OsCalls::fsync>(EIO, {.skip = 1});  // the file's own flush passes
  const auto replaced = replace_file(target, "new", {.temporary_prefix = ".new-"});
  ASSERT_TRUE(replaced);
  // The rename has already happened by then, so the result is a success that carries the error
  // instead of a failure.
  EXPECT_EQ(replaced->folder_flush_error, EIO);
  EXPECT_EQ(test_support::read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.json"});
}

TEST(ReplaceFile, GivesTheExactModeAskedForOrTheUmasksDefault) {
  // The umask belongs to the whole process, so the old one is kept and restored at the end.
  const mode_t previous = ::umask(027);
  // With no mode asked, 0666 without the bits of 027 gives 0640. An asked 0755 must stay 0755,
  // although this umask would cut it to 0750 at creation.
  const struct { std::optional<mode_t> asked; mode_t got; } cases[] = {{0600, 0600}, {0755, 0755}, {std::nullopt, 0640}};
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto target = dir / "program";
    const auto replaced = replace_file(target, "new", {.temporary_prefix = ".new-", .mode = c.asked});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->folder_flush_error, 0);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 07777, c.got) << std::oct << c.got;
  }
  ::umask(previous);
}

}  // namespace
