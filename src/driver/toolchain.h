// The toolchain operations of the command line and the desktop commands: detect, and install
// one tool with its fixed command.
#pragma once

#include "driver/services.h"
#include "surface/toolchain/tool_env.h"
#include "surface/toolchain/toolchain_views.h"

#include <expected>
#include <string>

namespace driver::toolchain {

// The caller reads the environment; the operation only uses what it is given.
struct ToolchainRequest {
  ::surface::package::ToolEnv env = {};
};

struct ToolchainInstallRequest {
  std::string tool = {};
  bool allow_elevation = false;
  ::surface::package::ToolEnv env = {};
};

::surface::package::toolchain_views::ToolchainView toolchain_detect(Services& services, const ToolchainRequest& request);

std::expected<::surface::package::toolchain_views::InstallRunView, std::string> toolchain_install(
    Services& services, const ToolchainInstallRequest& request);

}  // namespace driver::toolchain
