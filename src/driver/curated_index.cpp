/*
 * Loads the curated index for the requested address and options and hands the resulting snapshot
 * on as a RegistryView.
 */
#include "driver/curated_index.h"

namespace driver::surface {

driver::curated_index::RegistryView surface_registry(const DataPaths& paths, const SurfaceRegistryRequest& request) {
  return driver::curated_index::registry_view(
      ::surface::curated_index::cache::load_live_with(paths.data_dir, request.address, request.options));
}

}  // namespace driver::surface
