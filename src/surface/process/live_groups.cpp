#include "surface/process/live_groups.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace surface::process {
namespace {

// More children at once than this are not reached by the emergency stop; the orderly stop
// paths do not depend on it.
std::array<std::atomic<pid_t>, 256> g_groups{};

static_assert(std::atomic<pid_t>::is_always_lock_free);

}  // namespace

void remember_group(pid_t group) {
  for (auto& slot : g_groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void forget_group(pid_t group) {
  for (auto& slot : g_groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void kill_remembered_groups() {
  for (auto& slot : g_groups) {
    if (const pid_t group = slot.load(); group > 0) ::kill(-group, SIGKILL);
  }
}

}  // namespace surface::process
