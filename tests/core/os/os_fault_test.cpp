/*
 * Checks that an OsFault makes one chosen entry of the os() call table fail while the object
 * lives, and lets other calls through to the system.
 */
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

namespace {

using core::os::os;
using core::os::OsCalls;
using test_support::OsFault;

TEST(OsFault, FailsTheChosenCallOnceThenFallsThrough) {
  test_support::TempDir dir;
  std::ofstream(dir / "a") << "x";
  const auto from = (dir / "a").string(), to = (dir / "b").string();
  {
    const auto fault = OsFault::fail<&OsCalls::rename>(EXDEV);
    errno = 0;
    EXPECT_EQ(os().rename(from.c_str(), to.c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    // The fault is used up, so this call really moves the file.
    EXPECT_EQ(os().rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(fault.failed(), 1);
  }
  // The block has ended, and with it the fault, so the table holds the real function again.
  EXPECT_EQ(os().rename, core::os::real_os().rename);
}

TEST(OsFault, SkipsCallsAndMatchesOnPath) {
  test_support::TempDir dir;
  // Only calls whose path matches use up the skip: other is not counted, target-1 is the one
  // skipped, and target-2 fails.
  const auto fault = OsFault::fail<&OsCalls::mkdir>(ENOSPC, {.skip = 1, .path_has = "target"});
  EXPECT_EQ(os().mkdir((dir / "other").c_str(), 0700), 0);
  EXPECT_EQ(os().mkdir((dir / "target-1").c_str(), 0700), 0);
  EXPECT_EQ(os().mkdir((dir / "target-2").c_str(), 0700), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST(OsFault, SpawnFailureIsTheReturnValue) {
  const auto fault = OsFault::fail<&OsCalls::posix_spawn>(EAGAIN);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  // posix_spawn returns its error number instead of -1 with errno.
  EXPECT_EQ(os().posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr), EAGAIN);
}

}  // namespace
