// The build command's log path: --log, else the folder's file under the data directory's
// surface-builds.
#pragma once

#include "commands.h"
#include "driver/surface_build.h"

namespace commands::surface {

[[nodiscard]] std::expected<void, std::string> read_log(const Context& context,
                                                        driver::surface::SurfaceBuildRequest& request);

}  // namespace commands::surface
