// The installed-surface commands: the one result object of removal.
#pragma once

#include "commands.h"
#include "driver/surfaces.h"

namespace commands::surface {

// {"removed", "surface_id" as typed, "workbench": that the source was kept}.
[[nodiscard]] Outcome print_removed(const driver::surface::SurfaceIdRequest& request, bool removed);

}  // namespace commands::surface
