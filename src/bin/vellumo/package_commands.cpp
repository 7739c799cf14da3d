/*
 * Sets the build request's log path, deriving it from request.folder when --log is absent, so the
 * folder must be filled in first.
 */
#include "package_commands.h"

namespace commands::surface {

std::expected<void, std::string> read_log(const Context& context, driver::surface::SurfaceBuildRequest& request) {
  auto log = context.args.value("log");
  request.log_path = log ? std::filesystem::path(*log)
                         : driver::surface::surface_build_log_path(
                               context.services.paths, driver::surface::surface_build_folder_id(request.folder));
  return {};
}

}  // namespace commands::surface
