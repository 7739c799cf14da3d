// The commands behind the surfaces page, the surface tabs and their message bridge. Installing and
// removing stop the surface's backends in every window; installing, removing and deleting a
// workbench tell every window that the list changed.
#include "driver/paths_credentials.h"

#include "driver/curated_index.h"
#include "core/util/expected.h"
#include "core/util/utf8.h"
#include "driver/paths.h"
#include "driver/surface_backend.h"
#include "driver/surface_build.h"
#include "driver/surface_clone.h"
#include "driver/surfaces.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/rows.h"
#include "desktop_commands/services.h"
#include "driver/toolchain.h"

#include <fmt/format.h>

namespace desktop_commands {
namespace {

using surface::backend::BackendScope;
using surface::backend::SurfaceBackendRequest;

}  // namespace

// read_request picks this reader by the field's type, so it must be declared before a row that
// reads such a field is instantiated. It stands outside the unnamed namespace because it
// specialises a template of desktop_commands.
template <>
struct FieldReader<SurfaceBackendRequest> {
  static Read<SurfaceBackendRequest> read(const ArgReader& args, std::string_view key);
};

namespace {

// The event carries null, not the new list, so a window has to ask for the list again.
void surfaces_changed(const CommandContext& context) { context.shell->emit_all("surfaces://changed", nullptr); }

// Installs first, then stops the old backends, then tells the windows. A failed install returns
// before the last two steps, so running backends stay up and no window reloads.
Answer surface_install(CommandContext& context, const driver::surface::SurfaceInstallRequest& request) {
  // The return type is spelled out because the branches return different types that each convert
  // to Answer.
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto view = driver::surface::surface_install(services, request);
    if (!view) return core::util::propagate(view);
    // The id just installed, not the caller's text: the replaced version's processes must go.
    context.core->backends().shutdown_surface(view->surface_id);
    surfaces_changed(context);
    return answer_value(*view);
  });
}

// The stopped backends are not started again here if the removal then fails.
Answer surface_uninstall(CommandContext& context, const driver::surface::SurfaceIdRequest& request) {
  // First, so the processes stop even when the store or the removal fails.
  context.core->backends().shutdown_surface(request.surface_id);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto removed = driver::surface::surface_uninstall(services, request);
    if (!removed) return core::util::propagate(removed);
    // There are two layers: an error is passed on, while a plain false means nothing was removed.
    // False is still a successful answer, but sends no event.
    if (*removed) surfaces_changed(context);
    return nlohmann::ordered_json(*removed);
  });
}

// Unlike surface_uninstall, this stops no backend. The view is answered whether or not something
// was removed, and only a real removal sends the event.
Answer surface_remove_workbench(CommandContext& context, const driver::surface::SurfaceWorkbenchRequest& request) {
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto view = driver::surface::surface_remove_workbench(services, request);
    if (!view) return core::util::propagate(view);
    if (view->removed) surfaces_changed(context);
    return answer_value(*view);
  });
}

// Works without the store, so it takes the paths straight from the environment. The tool
// environment is set on a copy, replacing whatever the request held.
Answer surface_clone(CommandContext&, const driver::surface::SurfaceCloneRequest& request) {
  auto cloning = request;
  cloning.env = surface::toolchain::ToolEnv::from_environment();
  return answer(driver::surface::surface_clone(driver::DataPaths::from_environment(), cloning));
}

// Never fails: without network or cache the view says so.
Answer surface_registry_list(CommandContext&, const driver::surface::SurfaceRegistryRequest& request) {
  return answer_value(driver::surface::surface_registry(driver::DataPaths::from_environment(), request));
}

// The request's content is not used: detection gets only the program's own environment.
Answer surface_toolchain(CommandContext&, const driver::toolchain::ToolchainRequest&) {
  return answer_value(driver::toolchain::toolchain_detect({surface::toolchain::ToolEnv::from_environment()}));
}

// As in surface_clone, the tool environment is this program's and is set on a copy of the request.
Answer surface_toolchain_install(CommandContext&, const driver::toolchain::ToolchainInstallRequest& request) {
  auto installing = request;
  installing.env = surface::toolchain::ToolEnv::from_environment();
  return answer(driver::toolchain::toolchain_install(driver::DataPaths::from_environment(), installing));
}

}  // namespace

// The object form {"method", "params"?} or the array form [method] / [method, params].
Read<SurfaceBackendRequest> FieldReader<SurfaceBackendRequest>::read(const ArgReader& args, std::string_view key) {
  auto value = args.required(key);
  if (!value) return core::util::propagate(value);
  const nlohmann::json& request = **value;
  // Shared by both forms, so a bad method is refused in the same words. Nothing is converted: the
  // number 5 is refused, not read as "5".
  const auto method_of = [&](const nlohmann::json& method) -> Read<std::string> {
    if (!method.is_string())
      return std::unexpected(args.invalid(key, fmt::format("invalid type: {}, expected a string", unexpected_value(method))));
    return method.get<std::string>();
  };
  // ["ping"] gives the method "ping" with null params, and ["ping", {"a": 1}] gives it the object
  // as params. An empty array or one of three elements is refused with its length.
  if (request.is_array()) {
    if (request.empty() || request.size() > 2)
      return std::unexpected(
          args.invalid(key, fmt::format("invalid length {}, expected one or two elements", request.size())));
    auto method = method_of(request[0]);
    if (!method) return core::util::propagate(method);
    return SurfaceBackendRequest{.method = *method, .params = request.size() == 2 ? request[1] : nlohmann::json()};
  }
  if (!request.is_object())
    return std::unexpected(args.invalid(key, fmt::format("invalid type: {}, expected a backend request", unexpected_value(request))));
  // Checked before the field names, so a message with both a repeated key and an unknown one is
  // refused for the repeat.
  if (auto repeated = repeated_key(request)) return std::unexpected(args.invalid(key, fmt::format("duplicate field `{}`", *repeated)));
  // Runs before the check for a missing method, so a misspelt {"metod": "x"} is refused by the
  // name it used and not as a missing `method`.
  for (const auto& [field, _] : request.items())
    if (field != "method" && field != "params")
      return std::unexpected(args.invalid(key, fmt::format("unknown field `{}`, expected `method` or `params`", field)));
  // Must come before the lookup below: `request` is const, and operator[] on a const object does
  // not allow for an absent key.
  if (!request.contains("method")) return std::unexpected(args.invalid(key, "missing field `method`"));
  auto method = method_of(request["method"]);
  if (!method) return core::util::propagate(method);
  // Absent params become null, the same as in the one-element array, so the two forms give equal
  // requests.
  return SurfaceBackendRequest{.method = *method, .params = request.value("params", nlohmann::json())};
}

namespace {

Answer surface_backend_call(CommandContext& context, const driver::surface::SurfaceBackendCallRequest& request) {
  auto call = request;
  // The scope is made from the calling window's label and overwrites the copy's value, so the
  // arguments cannot pick another window's scope.
  call.scope = BackendScope::make(context.window_label);
  return with_services(context, [&](driver::Services& services) -> Answer {
    auto result = driver::surface::surface_backend_call(services, context.core->backends(), call);
    if (!result) return core::util::propagate(result);
    return nlohmann::ordered_json(*result);
  });
}

// Makes its scope from the window label just as surface_backend_call does; the two must match for
// the status to speak of the backend this window called. The store is not needed.
Answer surface_backend_status(CommandContext& context, const driver::surface::SurfaceIdRequest& request) {
  return answer_value(context.core->backends().status(request.surface_id, BackendScope::make(context.window_label)));
}

Answer surface_build(CommandContext&, const driver::surface::SurfaceBuildRequest& request) {
  auto build = request;
  // The log's path is worked out from the folder through its id, and replaces any path the request
  // held.
  build.log_path = driver::surface::surface_build_log_path(driver::DataPaths::from_environment(),
                                                          driver::surface::surface_build_folder_id(request.folder));
  build.env = ::surface::toolchain::ToolEnv::from_environment();
  return answer(driver::surface::surface_build(build));
}

// Only "surfaces_list" fits `stored`. The other rows need the shell, the backends or the window
// label from the context, or work without the store, so they use `run` and call with_services
// themselves where they need it.
const Command SURFACE_COMMANDS[] = {
    {"surfaces_list", stored<driver::surface::surfaces_list>},
    {"surface_registry_list", run<surface_registry_list>},
    {"surface_install", run<surface_install>},
    {"surface_uninstall", run<surface_uninstall>},
    {"surface_remove_workbench", run<surface_remove_workbench>},
    {"surface_clone", run<surface_clone>},
    {"surface_build", run<surface_build>},
    {"surface_toolchain", run<surface_toolchain>},
    {"surface_toolchain_install", run<surface_toolchain_install>},
    {"surface_backend_call", run<surface_backend_call>},
    {"surface_backend_status", run<surface_backend_status>},
};

}  // namespace

// The length comes from the array, so a new row needs no other change here.
std::span<const Command> surface_commands() { return SURFACE_COMMANDS; }

}  // namespace desktop_commands
