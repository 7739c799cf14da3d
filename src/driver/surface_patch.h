// The two operations that let the model change surfaces during a conversation: write one text
// file into a bundle folder, and rebuild an installed surface from its workbench clone and
// install the new build in place of the old one.
#pragma once

#include "driver/services.h"
#include "driver/surface_views.h"
#include "surface/process/exec.h"
#include "surface/toolchain/tool_env.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace driver::surface_patch {

constexpr std::uint64_t WRITE_LIMIT = 1'048'576;

struct SurfaceWriteView {
  std::string bundle = {};  // as given, trimmed
  std::string path = {};    // the checked relative path
  std::uint64_t bytes = 0;
  bool replaced = false;    // a regular file stood there before
};
template <class F> void visit_fields(const SurfaceWriteView& v, F&& field) {
  field("bundle", v.bundle); field("path", v.path); field("bytes", v.bytes); field("replaced", v.replaced);
}

struct SurfaceUpgradeView {
  std::string surface_id = {};
  std::string workbench = {};
  std::string bundle_root = {};
  bool built = false;  // the build succeeded and the new bundle was installed
  std::optional<std::string> failed_step = {};
  std::optional<surface::SurfaceView> surface = {};  // the reinstalled surface
};
template <class F> void visit_fields(const SurfaceUpgradeView& v, F&& field) {
  field("surface_id", v.surface_id); field("workbench", v.workbench); field("bundle_root", v.bundle_root);
  field("built", v.built); field("failed_step", v.failed_step); field("surface", v.surface);
}

struct SurfaceWriteRequest {
  std::string bundle = {};
  std::string path = {};
  std::string content = {};
};

// Writes exactly the content (at most WRITE_LIMIT bytes, no NUL); never through a link inside the bundle.
std::expected<SurfaceWriteView, std::string> surface_write(Services& services, const SurfaceWriteRequest& request);

struct SurfaceUpgradeRequest {
  std::string surface_id = {};
  ::surface::toolchain::ToolEnv env = {};  // PATH and VELLUMO_BUN find bun
  ::surface::process::StopFlag stop = {};  // raised: the build ends and nothing is installed
};

// Builds what the workbench holds now; a failed build is a view with built false and leaves
// the installation as it was. Stops no backend: the caller does after a rebuild.
std::expected<SurfaceUpgradeView, std::string> surface_upgrade(Services& services, const SurfaceUpgradeRequest& request);

}  // namespace driver::surface_patch
