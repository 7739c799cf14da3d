// Reading one text file of an installed surface, the bundle-path check every bundle operation
// shares, and creating a new bundle from the scaffold.
#pragma once

#include "core/json/view_json.h"
#include "driver/services.h"
#include "driver/surface_views.h"
#include "surface/files/bundle_path.h"
#include "surface/toolchain/tool_env.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace driver::surface {

constexpr std::uint64_t READABLE_LIMIT = 65536;

// The trimmed path, unnormalised, when it stays inside a bundle: no NUL, relative, no ".." and
// no leading "." component; otherwise the refusal.
std::expected<::surface::files::BundlePath, std::string> bundle_relative_path(std::string_view path);

// The refusal of a folder path holding a NUL byte, which the system would cut there; none when
// it holds none. Every folder from outside is tested with it before anything else.
std::optional<std::string> unnameable_folder(std::string_view folder);

struct SurfaceReadRequest {
  std::string surface_id = {};
  std::string path = {};  // bundle-relative, as typed
};

// A UTF-8 text file of at most READABLE_LIMIT bytes from the installed copy under the surfaces folder.
std::expected<SurfaceFileView, std::string> surface_read(Services& services, const SurfaceReadRequest& request);

struct SurfaceCreateRequest {
  std::string id = {};
  std::optional<std::string> name = {};
  std::optional<std::string> parent = {};  // blank: HOME's vellumo-surfaces
  ::surface::toolchain::ToolEnv env = {};     // HOME
};

// {"bundle_root", "entry", "install_with", "name", "surface_id"} of the scaffold written.
std::expected<core::json::Sorted, std::string> surface_create_bundle(Services& services,
                                                                     const SurfaceCreateRequest& request);

}  // namespace driver::surface
