#include "core/os/short_slice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace core::os {
namespace {

// The kernel's first form of its scheduling attributes; the C library here declares none, and the
// kernel's own header clashes with it.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime = 0;
  std::uint64_t deadline = 0;
  std::uint64_t period = 0;
};

}  // namespace

void ask_short_slice() {
  // Read first: setting the attributes whole would also set the niceness, raising a niced thread.
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return;
  attr.size = sizeof attr;
  attr.runtime = SHORT_SLICE_NS;
  (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace core::os
