// The commands behind the surfaces page, the surface tabs and their message bridge. Installing and
// removing stop the surface's backends in every window; installing, removing and deleting a
// workbench tell every window that the list changed.
#include "driver/paths_credentials.h"  // before any driver header that opens namespace driver::llm

#include "driver/curated_index_view.h"
#include "core/util/expected.h"
#include "core/util/utf8.h"
#include "driver/paths.h"
#include "driver/surface_backend.h"
#include "driver/surface_build.h"
#include "driver/surface_clone.h"
#include "driver/surfaces.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/services.h"
#include "surface/toolchain/toolchain_install.h"
#include "surface/curated_index/cache.h"

#include <fmt/format.h>

namespace shellcmd {
namespace {

using surface::backend::BackendScope;
using surface::backend::SurfaceBackendRequest;

void surfaces_changed(const CommandContext& context) { context.shell->emit_all("surfaces://changed", nullptr); }

Answer surfaces_list(CommandContext& context, const ArgReader&) {
  return with_services(context, [](driver::Services& services) { return answer(driver::surface::surfaces_list(services)); });
}

Answer surface_install(CommandContext& context, const ArgReader& args) {
  auto bundle = args.text("bundleRoot");
  if (!bundle) return util::propagate(bundle);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto view = driver::surface::surface_install(services, {.bundle = *bundle});
    if (!view) return util::propagate(view);
    // The id just installed, not the caller's text: the replaced version's processes must go.
    context.core->backends().shutdown_surface(view->surface_id);
    surfaces_changed(context);
    return answer_value(*view);
  });
}

Answer surface_uninstall(CommandContext& context, const ArgReader& args) {
  auto id = args.text("surfaceId");
  if (!id) return util::propagate(id);
  // First, so the processes stop even when the store or the removal fails.
  context.core->backends().shutdown_surface(*id);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto removed = driver::surface::surface_uninstall(services, {.surface_id = *id});
    if (!removed) return util::propagate(removed);
    if (*removed) surfaces_changed(context);
    return nlohmann::ordered_json(*removed);
  });
}

Answer surface_remove_workbench(CommandContext& context, const ArgReader& args) {
  auto id = args.text("surfaceId");
  if (!id) return util::propagate(id);
  auto confirmation = args.text("confirmation");
  if (!confirmation) return util::propagate(confirmation);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto view = driver::surface::surface_remove_workbench(services, {.surface_id = *id, .confirmation = *confirmation});
    if (!view) return util::propagate(view);
    if (view->removed) surfaces_changed(context);
    return answer_value(*view);
  });
}

Answer surface_clone(CommandContext&, const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return util::propagate(url);
  auto ref = args.text("refName");
  if (!ref) return util::propagate(ref);
  auto name = args.text("name");
  if (!name) return util::propagate(name);
  return answer(driver::surface::surface_clone(
      driver::DataPaths::from_environment(),
      {.url = *url, .ref = *ref, .name = *name, .env = surface::package::ToolEnv::from_environment()}));
}

// Never fails: without network or cache the view says so.
Answer surface_registry_list(CommandContext&, const ArgReader&) {
  return answer_value(agent::surface_registry::registry_view(surface::registry::cache::load_live(driver::paths::default_data_dir())));
}

Answer surface_toolchain(CommandContext&, const ArgReader&) {
  return answer_value(surface::package::toolchain_install::detect_view());
}

Answer surface_toolchain_install(CommandContext&, const ArgReader& args) {
  auto tool = args.text("tool");
  if (!tool) return util::propagate(tool);
  auto elevation = args.flag("allowElevation");
  if (!elevation) return util::propagate(elevation);
  using surface::package::toolchain_install::Elevation;
  return answer(surface::package::toolchain_install::install_view(*tool, *elevation ? Elevation::Allowed : Elevation::NotAllowed));
}

// The object form {"method", "params"?} or the array form [method] / [method, params].
Read<SurfaceBackendRequest> backend_request(const ArgReader& args) {
  auto value = args.required("request");
  if (!value) return util::propagate(value);
  const nlohmann::json& request = **value;
  const auto method_of = [&](const nlohmann::json& method) -> Read<std::string> {
    if (!method.is_string())
      return std::unexpected(args.invalid("request", fmt::format("invalid type: {}, expected a string", unexpected_value(method))));
    return method.get<std::string>();
  };
  if (request.is_array()) {
    if (request.empty() || request.size() > 2)
      return std::unexpected(
          args.invalid("request", fmt::format("invalid length {}, expected one or two elements", request.size())));
    auto method = method_of(request[0]);
    if (!method) return util::propagate(method);
    return SurfaceBackendRequest{.method = *method, .params = request.size() == 2 ? request[1] : nlohmann::json()};
  }
  if (!request.is_object())
    return std::unexpected(args.invalid("request", fmt::format("invalid type: {}, expected a backend request", unexpected_value(request))));
  if (auto repeated = repeated_key(request)) return std::unexpected(args.invalid("request", fmt::format("duplicate field `{}`", *repeated)));
  for (const auto& [key, _] : request.items())
    if (key != "method" && key != "params")
      return std::unexpected(args.invalid("request", fmt::format("unknown field `{}`, expected `method` or `params`", key)));
  if (!request.contains("method")) return std::unexpected(args.invalid("request", "missing field `method`"));
  auto method = method_of(request["method"]);
  if (!method) return util::propagate(method);
  return SurfaceBackendRequest{.method = *method, .params = request.value("params", nlohmann::json())};
}

Answer surface_backend_call(CommandContext& context, const ArgReader& args) {
  auto id = args.text("surfaceId");
  if (!id) return util::propagate(id);
  auto request = backend_request(args);
  if (!request) return util::propagate(request);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto result = driver::surface::surface_backend_call(
        services, context.core->backends(),
        {.surface_id = *id, .scope = BackendScope::make(context.window_label), .request = *request});
    if (!result) return util::propagate(result);
    return nlohmann::ordered_json(*result);
  });
}

Answer surface_backend_status(CommandContext& context, const ArgReader& args) {
  auto id = args.text("surfaceId");
  if (!id) return util::propagate(id);
  return answer_value(context.core->backends().status(*id, BackendScope::make(context.window_label)));
}

Answer surface_build(CommandContext&, const ArgReader& args) {
  auto folder = args.text("folder");
  if (!folder) return util::propagate(folder);
  const auto log = driver::surface::surface_build_log_path(driver::DataPaths::from_environment(),
                                                          driver::surface::surface_build_folder_id(*folder));
  return answer(driver::surface::surface_build(
      {.folder = *folder, .log_path = log, .env = ::surface::package::ToolEnv::from_environment()}));
}

const Command kSurfaceCommands[] = {
    {"surfaces_list", surfaces_list},
    {"surface_registry_list", surface_registry_list},
    {"surface_install", surface_install},
    {"surface_uninstall", surface_uninstall},
    {"surface_remove_workbench", surface_remove_workbench},
    {"surface_clone", surface_clone},
    {"surface_build", surface_build},
    {"surface_toolchain", surface_toolchain},
    {"surface_toolchain_install", surface_toolchain_install},
    {"surface_backend_call", surface_backend_call},
    {"surface_backend_status", surface_backend_status},
};

}  // namespace

std::span<const Command> surface_commands() { return kSurfaceCommands; }

}  // namespace shellcmd
