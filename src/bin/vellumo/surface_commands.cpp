/*
 * Prints the outcome of removing a surface as one JSON object; the workbench text is the same
 * whether removed is true or false.
 */
#include "surface_commands.h"

#include "io.h"

namespace commands::surface {

Outcome print_removed(const driver::surface::SurfaceIdRequest& request, bool removed) {
  return io::print_json(result_object({{"removed", removed},
                                       {"surface_id", request.surface_id},
                                       {"workbench", "kept — deleting the source is `surface-remove-workbench`"}}));
}

}  // namespace commands::surface
