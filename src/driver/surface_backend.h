// Calling an installed surface's backend through the program's one backend manager.
#pragma once

#include "driver/services.h"
#include "surface/backend/backends.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace driver::surface {

struct SurfaceBackendCallRequest {
  std::string surface_id = {};
  ::surface::backend::BackendScope scope = {};
  ::surface::backend::SurfaceBackendRequest request = {};
};

// The method's result unchanged; a failure as "surface '{id}' backend: {message} (log: {log})".
std::expected<nlohmann::json, std::string> surface_backend_call(Services& services,
                                                                ::surface::backend::SurfaceBackends& backends,
                                                                const SurfaceBackendCallRequest& request);

}  // namespace driver::surface
