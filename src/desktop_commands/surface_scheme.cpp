#include "desktop_commands/surface_scheme.h"

#include "desktop_commands/services.h"
#include "driver/surfaces.h"
#include "surface/install/leftovers.h"

#include <fmt/format.h>

namespace desktop_commands {

surface::scheme::Response respond(desktop_commands::CoreState& core, const desktop_commands::AppDataDir& app_data_dir, std::string_view uri) {
  const auto surfaces_dir = driver::surface::default_surfaces_dir(driver::DataPaths::from_environment());
  auto store = core.central_store(app_data_dir);
  if (!store) return surface::scheme::response_for(std::unexpected(surface::scheme::Refusal{500, fmt::format("the central db could not be opened: {}", store.error())}));
  // Answered on the main loop every window waits on, so a stopped install holding the folder
  // gets an answer to reload by rather than a hang.
  const auto recovered = surface::install::recover_for_reading_within(**store, surfaces_dir, MAIN_LOOP_FOLDER_WAIT);
  if (!recovered)
    return surface::scheme::response_for(
        std::unexpected(surface::scheme::Refusal{503, driver::surface::folder_held_text(MAIN_LOOP_FOLDER_WAIT)}));
  return surface::scheme::response_for(surface::scheme::serve_surface(**store, surfaces_dir, uri));
}

}  // namespace desktop_commands
