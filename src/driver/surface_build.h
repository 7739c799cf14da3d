// Building a surface repository folder with bun, and where its build log goes.
#pragma once

#include "driver/services.h"
#include "driver/surface_package_views.h"
#include "surface/process/exec.h"
#include "surface/toolchain/tool_env.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace driver::surface {

struct SurfaceBuildRequest {
  std::string folder = {};             // as typed; trimmed below
  std::filesystem::path log_path = {};  // the caller's choice, usually surface_build_log_path
  ::surface::toolchain::ToolEnv env = {};  // PATH and VELLUMO_BUN find bun
  ::surface::process::StopFlag stop = {};  // raised: the running step is ended, no later one runs
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(SurfaceBuildRequest& r, F&& field) {
  field("folder", r.folder);
}

// A build whose steps fail is a view with ok false, not a message. Needs no store: the desktop
// builds while its database cannot be opened.
std::expected<SurfaceBuildView, std::string> surface_build(const SurfaceBuildRequest& request);

// The log-file id of a folder: its last segment with every character outside [A-Za-z0-9._-]
// as "-"; "surface" when nothing is left. Never fails.
std::string surface_build_folder_id(std::string_view folder);

// data_dir/logs/surface-builds/{folder id}.log
std::filesystem::path surface_build_log_path(const DataPaths& paths, std::string_view folder_id);

}  // namespace driver::surface
