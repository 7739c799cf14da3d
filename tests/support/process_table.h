// The process table as /proc shows it. kill(pid, 0) is no test of running: a zombie answers it too.
#pragma once

#include <chrono>
#include <cstdint>

namespace test_support {

// /proc lists it and it is not a zombie waiting to be reaped.
bool process_running(std::int64_t pid);

// Gives a stopped process (reaped by anyone, or by nobody yet) `limit` to stop running.
bool ends_within(std::int64_t pid, std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace test_support
