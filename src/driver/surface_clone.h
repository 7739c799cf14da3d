// Cloning a public GitHub repository into the workbench root, or updating its workbench.
#pragma once

#include "driver/services.h"
#include "driver/surface_package_views.h"
#include "surface/toolchain/tool_env.h"

#include <expected>
#include <filesystem>
#include <string>

namespace driver::surface {

// HOME/vellumo-surfaces when HOME names a folder; else the no-HOME message.
std::expected<std::filesystem::path, std::string> default_surface_scaffold_dir(const ::surface::toolchain::ToolEnv& env);

struct SurfaceCloneRequest {
  std::string url = {};
  std::string ref = {};   // blank: the default branch
  std::string name = {};  // blank: the repository's name
  ::surface::toolchain::ToolEnv env = {};
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(SurfaceCloneRequest& r, F&& field) {
  field("url", r.url);
  field("ref_name", r.ref);
  field("name", r.name);
}

// Needs no store: the desktop clones while its database cannot be opened.
std::expected<SurfaceCloneView, std::string> surface_clone(const DataPaths& paths, const SurfaceCloneRequest& request);

}  // namespace driver::surface
