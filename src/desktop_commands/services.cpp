#include "desktop_commands/services.h"

namespace shellcmd {

driver::DataPaths desktop_paths(const core::store::Store& store) {
  driver::DataPaths paths = driver::DataPaths::from_environment();
  paths.database = store.path();
  return paths;
}

}  // namespace shellcmd
