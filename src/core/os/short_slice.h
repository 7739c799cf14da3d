// A thread that only wakes to hand something over asks for the shortest time slice the scheduler
// gives. On a busy machine a woken thread with a short slice runs at once rather than after the
// running thread's slice; its share of the processor stays what it was.
#pragma once

namespace core::os {

inline constexpr unsigned long long SHORT_SLICE_NS = 100'000;  // the kernel's least

// For the calling thread. Its policy and niceness stay as they are; on a kernel that gives threads
// no slices of their own, or for a thread under another policy, nothing changes.
void ask_short_slice();

}  // namespace core::os
