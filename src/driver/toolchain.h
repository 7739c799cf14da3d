// The toolchain operations of the command line and the desktop commands: detect, and install
// one tool with its fixed command. Neither needs the store: the desktop answers both while its
// database cannot be opened.
#pragma once

#include "driver/services.h"
#include "surface/toolchain/tool_env.h"
#include "surface/toolchain/toolchain_views.h"

#include <expected>
#include <string>

namespace driver::toolchain {

// The caller reads the environment; the operation only uses what it is given.
struct ToolchainRequest {
  ::surface::toolchain::ToolEnv env = {};
};

// Nothing is read from the caller.
template <class F>
void visit_fields(ToolchainRequest&, F&&) {}

struct ToolchainInstallRequest {
  std::string tool = {};
  bool allow_elevation = false;
  ::surface::toolchain::ToolEnv env = {};
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(ToolchainInstallRequest& r, F&& field) {
  field("tool", r.tool);
  field("allow_elevation", r.allow_elevation);
}

::surface::toolchain::ToolchainView toolchain_detect(const ToolchainRequest& request);

std::expected<::surface::toolchain::InstallRunView, std::string> toolchain_install(
    const DataPaths& paths, const ToolchainInstallRequest& request);

}  // namespace driver::toolchain
