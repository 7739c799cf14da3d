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

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(SurfaceBackendCallRequest& r, F&& field) {
  field("surface_id", r.surface_id);
  field("request", r.request);
}

// The method's result unchanged; a failure as "surface '{id}' backend: {message} (log: {log})".
std::expected<nlohmann::json, std::string> surface_backend_call(Services& services,
                                                                ::surface::backend::SurfaceBackends& backends,
                                                                const SurfaceBackendCallRequest& request);

}  // namespace driver::surface
