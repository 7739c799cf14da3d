/*
 * Loads a registry snapshot for a data directory and flattens it into a view that carries the
 * snapshot's origin, its fetch error and one row per index entry.
 */
#include "agent/surface_registry.h"

#include "surface/registry/fetch.h"

#include <fmt/format.h>

namespace agent::surface_registry {

surface::registry::cache::RegistrySnapshot snapshot(const std::filesystem::path& data_dir) {
  return surface::registry::cache::load_live(data_dir);
}

RegistryView registry_view(const surface::registry::cache::RegistrySnapshot& snapshot) {
  RegistryView view{.source = snapshot.source,
                    .cached = snapshot.source == "cache",
                    .cached_at = snapshot.cached_at,
                    .note = snapshot.note,
                    .fetch_error = snapshot.fetch_error,
                    .index_url = std::string(surface::registry::fetch::CURATED_INDEX_URL),
                    .doors = {surface::registry::HOST_DOORS.begin(), surface::registry::HOST_DOORS.end()}};
  for (const auto& entry : snapshot.index.entries) {
    const auto lookup = surface::registry::OfficialLookup::of(entry, snapshot);
    // The values are matched by position, so their order must follow the row type's fields.
    view.surfaces.push_back({lookup.id, lookup.name, lookup.repo, lookup.url, lookup.ref_name, lookup.description, lookup.doors});
  }
  return view;
}

}  // namespace agent::surface_registry
