// One call to a surface's backend: the method and its parameters, the two JSON forms callers hand
// it in, and the check every request passes before anything is looked up or sent.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace surface::backend {

// One call: a method and its parameters (null: left out of the line sent to the backend).
struct SurfaceBackendRequest {
  std::string method = {};
  nlohmann::json params = nullptr;

  // The check every request passes before anything is looked up or sent; the message on refusal.
  // The method is tested trimmed, and the caller sends it trimmed.
  std::expected<void, std::string> validate() const;
};

// {"method": ..., "params": ...} or [method] / [method, params], read strictly: an unknown or
// repeated key, a missing or non-text method, or an array of another length is refused with the
// JSON reader's own text. The method is not checked here (that is `validate`).
std::expected<SurfaceBackendRequest, std::string> read_backend_request(std::string_view json_text);

}  // namespace surface::backend
