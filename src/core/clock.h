// Wall-clock time as whole seconds since 1970; every stored time uses it.
#pragma once

#include <cstdint>

namespace core::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
  virtual std::uint64_t now_secs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now_secs() const override;
};

}  // namespace core::clock
