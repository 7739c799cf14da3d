// The curated index for both programs: fetched now, or cached, or nothing, as a view. Needs no
// store: the desktop lists it while its database cannot be opened.
#pragma once

#include "driver/curated_index_view.h"
#include "driver/services.h"
#include "surface/curated_index/fetch.h"

#include <string>

namespace driver::surface {

struct SurfaceRegistryRequest {
  std::string address = std::string(::surface::curated_index::fetch::CURATED_INDEX_URL);
  ::surface::curated_index::fetch::FetchOptions options = {};
};

// Nothing is read from the caller.
template <class F>
void visit_fields(SurfaceRegistryRequest&, F&&) {}

driver::curated_index::RegistryView surface_registry(const DataPaths& paths, const SurfaceRegistryRequest& request);

}  // namespace driver::surface
