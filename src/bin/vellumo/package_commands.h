// The clone, build, curated-index and toolchain commands: their argument readers. The environment the surface
// packages use (PATH, HOME, VELLUMO_BUN) is read here, once per invocation.
#pragma once

#include "commands.h"
#include "driver/surface_build.h"
#include "driver/surface_clone.h"
#include "driver/curated_index.h"
#include "driver/toolchain.h"

namespace commands::surface {

[[nodiscard]] std::expected<driver::toolchain::ToolchainRequest, std::string> read_toolchain(const Context& context);
[[nodiscard]] std::expected<driver::toolchain::ToolchainInstallRequest, std::string> read_toolchain_install(
    const Context& context);

[[nodiscard]] std::expected<driver::surface::SurfaceCloneRequest, std::string> read_clone(const Context& context);
// Without --log the build log goes to the folder's file under the data directory's surface-builds.
[[nodiscard]] std::expected<driver::surface::SurfaceBuildRequest, std::string> read_build(const Context& context);
[[nodiscard]] std::expected<driver::surface::SurfaceRegistryRequest, std::string> read_registry(const Context& context);

}  // namespace commands::surface
