#include "package_commands.h"

namespace commands::surface {

using ::surface::package::ToolEnv;

std::expected<driver::toolchain::ToolchainRequest, std::string> read_toolchain(const Context&) {
  return driver::toolchain::ToolchainRequest{ToolEnv::from_environment()};
}

std::expected<driver::toolchain::ToolchainInstallRequest, std::string> read_toolchain_install(const Context& context) {
  auto tool = context.args.require_value("tool", context.usage);
  if (!tool) return std::unexpected(tool.error());
  return driver::toolchain::ToolchainInstallRequest{*tool, context.args.switch_given("allow-elevation"),
                                                    ToolEnv::from_environment()};
}

std::expected<driver::surface::SurfaceCloneRequest, std::string> read_clone(const Context& context) {
  auto url = context.args.require_positional(0, context.usage);
  if (!url) return std::unexpected(url.error());
  return driver::surface::SurfaceCloneRequest{*url, context.args.value("ref").value_or(""),
                                              context.args.value("name").value_or(""), ToolEnv::from_environment()};
}

std::expected<driver::surface::SurfaceBuildRequest, std::string> read_build(const Context& context) {
  auto folder = context.args.require_positional(0, context.usage);
  if (!folder) return std::unexpected(folder.error());
  auto log = context.args.value("log");
  std::filesystem::path log_path =
      log ? std::filesystem::path(*log)
          : driver::surface::surface_build_log_path(context.services.paths, driver::surface::surface_build_folder_id(*folder));
  return driver::surface::SurfaceBuildRequest{*folder, std::move(log_path), ToolEnv::from_environment()};
}

std::expected<driver::surface::SurfaceRegistryRequest, std::string> read_registry(const Context&) {
  return driver::surface::SurfaceRegistryRequest{};
}

}  // namespace commands::surface
