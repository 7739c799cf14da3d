#include "driver/services.h"

#include "driver/paths.h"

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

}  // namespace driver
