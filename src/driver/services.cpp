/*
 * Supplies the default data paths and converts between the clock's unsigned seconds and the signed
 * seconds kept in rows, clamping at both ends so that no value wraps.
 */
#include "driver/services.h"

#include "driver/paths.h"

#include <algorithm>
#include <limits>

namespace driver {

DataPaths DataPaths::from_environment() {
  return {.data_dir = paths::default_data_dir(),
          .credentials_dir = paths::default_credentials_dir(),
          .database = paths::default_database_path()};
}

const core::clock::Clock& system_clock() {
  static const core::clock::SystemClock clock;
  return clock;
}

std::int64_t stored_now(const Services& services) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The clamp comes before the cast, so a reading above the signed maximum is stored as that
  // maximum and not as a negative time.
  return static_cast<std::int64_t>(std::min(services.clock.now_secs(), most));
}

std::uint64_t view_secs(std::int64_t stored) { return stored < 0 ? 0 : static_cast<std::uint64_t>(stored); }

}  // namespace driver
