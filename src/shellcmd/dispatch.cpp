/*
 * Finds a command by name across four fixed tables and runs the first match with its arguments
 * wrapped in a reader; an unmatched name becomes an error. The listing walks the same tables in
 * the same order.
 */
#include "shellcmd/dispatch.h"

#include <fmt/format.h>

#include <array>

namespace shellcmd {
namespace {

std::array<std::span<const Command>, 4> groups() {
  return {settings_commands(), chat_commands(), bridge_commands(), surface_commands()};
}

}  // namespace

std::expected<StoreHandle, std::string> CommandContext::store() const {
  // Copies the shell pointer into the lambda, so it does not depend on this context.
  return core->central_store([shell = shell] { return shell->app_data_dir(); });
}

Answer dispatch(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  for (const auto group : groups())
    for (const auto& command : group)
      if (command.name == name) return command.run(context, ArgReader(name, args));
  return std::unexpected(fmt::format("Command {} not found", name));
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto group : groups())
    for (const auto& command : group) names.push_back(command.name);
  return names;
}

}  // namespace shellcmd
