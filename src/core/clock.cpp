/*
 * Cuts the system time down to whole seconds, giving 0 before the epoch because a negative count
 * cast to unsigned would turn huge.
 */
#include "core/clock.h"

#include <chrono>

namespace core::clock {

std::uint64_t SystemClock::now_secs() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace core::clock
