/*
 * Forwards one request to the backend manager once the surfaces folder has been recovered, and
 * folds the manager's structured failure into one line of text. A failed recovery returns early,
 * before the manager is called.
 */
#include "driver/surface_backend.h"

#include "driver/surfaces.h"
#include "surface/files/folders.h"
#include "surface/install/leftovers.h"

#include <fmt/format.h>

namespace driver::surface {

std::expected<nlohmann::json, std::string> surface_backend_call(Services& services,
                                                                ::surface::backend::SurfaceBackends& backends,
                                                                const SurfaceBackendCallRequest& request) {
  const auto surfaces_dir = default_surfaces_dir(services.paths);
  // Recovered, but not held through the call: a slow backend must not hold installs back.
  if (auto recovered = hold_for_reading(services, surfaces_dir); !recovered) return std::unexpected(recovered.error());
  // `recovered` is scoped to the if statement above, so whatever it holds is released before this
  // call starts.
  auto result = backends.call(services.store, surfaces_dir, request.surface_id, request.scope, request.request);
  if (!result)
    return std::unexpected(fmt::format("surface '{}' backend: {} (log: {})", result.error().surface_id,
                                       result.error().message, ::surface::files::path_text(result.error().log_path)));
  return std::move(*result);
}

}  // namespace driver::surface
