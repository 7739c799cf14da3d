#include "desktop_commands/surface_scheme.h"

#include "driver/surfaces.h"
#include "surface/install/leftovers.h"

#include <fmt/format.h>

namespace desktop_commands {

surface::scheme::Response respond(desktop_commands::CoreState& core, const desktop_commands::AppDataDir& app_data_dir, std::string_view uri) {
  const auto surfaces_dir = driver::surface::default_surfaces_dir(driver::DataPaths::from_environment());
  auto store = core.central_store(app_data_dir);
  if (!store) return surface::scheme::response_for(std::unexpected(surface::scheme::Refusal{500, fmt::format("the central db could not be opened: {}", store.error())}));
  const auto recovered = surface::install::recover_for_reading(**store, surfaces_dir);
  return surface::scheme::response_for(surface::scheme::serve_surface(**store, surfaces_dir, uri));
}

}  // namespace desktop_commands
