/*
 * Reads a process's state from /proc, and polls it until the process stops running or a deadline
 * passes.
 */
#include "support/process_table.h"

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace test_support {

bool process_running(std::int64_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty()) return false;
  const auto close = text.rfind(')');  // the command name may itself hold ") "
  // The state letter sits two past the last ')': in "7 (a) b) Z 1" that is 'Z'. Text too short to
  // tell counts as running.
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

bool ends_within(std::int64_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test_support
