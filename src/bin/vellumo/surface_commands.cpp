#include "surface_commands.h"

#include "core/util/expected.h"
#include "io.h"

namespace commands::surface {

std::expected<driver::surface::SurfaceInstallRequest, std::string> read_install(const Context& context) {
  auto bundle = context.args.require_value("bundle", context.usage);
  if (!bundle) return util::propagate(bundle);
  return driver::surface::SurfaceInstallRequest{.bundle = *std::move(bundle)};
}

std::expected<driver::surface::SurfaceIdRequest, std::string> read_surface(const Context& context) {
  auto id = context.args.require_positional(0, context.usage);
  if (!id) return util::propagate(id);
  return driver::surface::SurfaceIdRequest{.surface_id = *std::move(id)};
}

std::expected<driver::surface::SurfaceWorkbenchRequest, std::string> read_remove_workbench(const Context& context) {
  auto id = context.args.require_positional(0, context.usage);
  if (!id) return util::propagate(id);
  auto confirmation = context.args.require_value("confirm", context.usage);
  if (!confirmation) return util::propagate(confirmation);
  return driver::surface::SurfaceWorkbenchRequest{.surface_id = *std::move(id), .confirmation = *std::move(confirmation)};
}

Outcome print_removed(const driver::surface::SurfaceIdRequest& request, bool removed) {
  return io::print_json(result_object({{"removed", removed},
                                       {"surface_id", request.surface_id},
                                       {"workbench", "kept — deleting the source is `surface-remove-workbench`"}}));
}

}  // namespace commands::surface
