// The installed-surface commands: their argument readers and the one result object of removal.
#pragma once

#include "commands.h"
#include "driver/surfaces.h"

#include <expected>
#include <string>

namespace commands::surface {

[[nodiscard]] std::expected<driver::surface::SurfaceInstallRequest, std::string> read_install(const Context& context);
[[nodiscard]] std::expected<driver::surface::SurfaceIdRequest, std::string> read_surface(const Context& context);
[[nodiscard]] std::expected<driver::surface::SurfaceWorkbenchRequest, std::string> read_remove_workbench(const Context& context);

// {"removed", "surface_id" as typed, "workbench": that the source was kept}.
[[nodiscard]] Outcome print_removed(const driver::surface::SurfaceIdRequest& request, bool removed);

}  // namespace commands::surface
