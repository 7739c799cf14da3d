#include "core/os/short_slice.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

struct Seen {
  int policy = 0;
  int nice = 0;
  std::optional<unsigned long long> slice;  // none: this kernel does not show it
};

Seen seen() {
  Seen now{.policy = ::sched_getscheduler(0), .nice = ::getpriority(PRIO_PROCESS, ::gettid())};
  std::ifstream sched("/proc/thread-self/sched");
  for (std::string line; std::getline(sched, line);)
    if (line.starts_with("se.slice ")) now.slice = std::stoull(line.substr(line.find(':') + 1));
  return now;
}

// Threads have had slices of their own since Linux 6.12.
bool kernel_keeps_slices() {
  utsname name{};
  int major = 0, minor = 0;
  return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
         (major > 6 || (major == 6 && minor >= 12));
}

// On a thread of its own: what a thread set up by `prepare` is left with after asking.
template <class Prepare> Seen after_asking(Prepare prepare) {
  Seen result;
  std::thread([&] {
    prepare();
    core::os::ask_short_slice();
    result = seen();
  }).join();
  return result;
}

TEST(ShortSlice, SetsTheSliceAndKeepsPolicyAndNiceness) {
  if (!kernel_keeps_slices()) GTEST_SKIP() << "this kernel keeps no slice of a thread's own";

  const auto niced = after_asking([] { ASSERT_EQ(::setpriority(PRIO_PROCESS, ::gettid(), 5), 0); });
  EXPECT_EQ(niced.slice, core::os::SHORT_SLICE_NS);
  EXPECT_EQ(niced.nice, 5);
  EXPECT_EQ(niced.policy, SCHED_OTHER);

  const auto batch = after_asking([] {
    const sched_param none{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_BATCH, &none), 0);
  });
  EXPECT_EQ(batch.slice, core::os::SHORT_SLICE_NS);
  EXPECT_EQ(batch.policy, SCHED_BATCH);
}

}  // namespace
