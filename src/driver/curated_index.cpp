#include "driver/curated_index.h"

namespace driver::surface {

agent::surface_registry::RegistryView surface_registry(const DataPaths& paths, const SurfaceRegistryRequest& request) {
  return agent::surface_registry::registry_view(
      ::surface::registry::cache::load_live_with(paths.data_dir, request.address, request.options));
}

}  // namespace driver::surface
