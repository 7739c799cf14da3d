/*
 * Forwards both toolchain requests to the surface toolchain code, adding the BUILD_OS constant
 * and, for an install, the data folder.
 */
#include "driver/toolchain.h"

#include "surface/toolchain/toolchain_install.h"

namespace driver::toolchain {

namespace install = ::surface::toolchain;

::surface::toolchain::ToolchainView toolchain_detect(const ToolchainRequest& request) {
  return install::detect_view_with(::surface::toolchain::BUILD_OS, request.env);
}

std::expected<::surface::toolchain::InstallRunView, std::string> toolchain_install(
    const DataPaths& paths, const ToolchainInstallRequest& request) {
  // The request's plain bool becomes a named Elevation value here; its default of false means
  // elevation is not allowed unless the caller asks for it.
  return install::install_view_with(request.tool,
                                    request.allow_elevation ? install::Elevation::Allowed : install::Elevation::NotAllowed,
                                    ::surface::toolchain::BUILD_OS, paths.data_dir, request.env);
}

}  // namespace driver::toolchain
