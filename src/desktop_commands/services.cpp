/*
 * Takes the environment's paths, then replaces the database with the open store's own file.
 */
#include "desktop_commands/services.h"

namespace desktop_commands {

driver::DataPaths desktop_paths(const core::store::Store& store) {
  driver::DataPaths paths = driver::DataPaths::from_environment();
  paths.database = store.path();
  return paths;
}

}  // namespace desktop_commands
