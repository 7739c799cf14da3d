#include "driver/surface_backend.h"

#include "driver/surfaces.h"
#include "surface/files/folders.h"

#include <fmt/format.h>

namespace driver::surface {

std::expected<nlohmann::json, std::string> surface_backend_call(Services& services,
                                                                ::surface::backend::SurfaceBackends& backends,
                                                                const SurfaceBackendCallRequest& request) {
  auto result = backends.call(services.store, default_surfaces_dir(services.paths), request.surface_id, request.scope,
                              request.request);
  if (!result)
    return std::unexpected(fmt::format("surface '{}' backend: {} (log: {})", result.error().surface_id,
                                       result.error().message, ::surface::files::path_text(result.error().log_path)));
  return std::move(*result);
}

}  // namespace driver::surface
