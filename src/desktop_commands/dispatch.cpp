#include "desktop_commands/dispatch.h"

#include <fmt/format.h>

#include <array>

namespace desktop_commands {
namespace {

std::array<std::span<const Command>, 4> groups() {
  return {settings_commands(), chat_commands(), bridge_commands(), surface_commands()};
}

}  // namespace

std::expected<StoreHandle, std::string> CommandContext::store() const {
  return core->central_store([shell = shell] { return shell->app_data_dir(); });
}

Answer dispatch(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  for (const auto group : groups())
    for (const auto& command : group)
      if (command.name == name) {
        const ArgReader reader(name, args);
        // Readers take the first of two equal keys; the page never sends both, so refuse.
        if (auto repeated = repeated_key(args))
          return std::unexpected(reader.invalid(*repeated, fmt::format("duplicate field `{}`", *repeated)));
        return command.run(context, reader);
      }
  return std::unexpected(fmt::format("Command {} not found", name));
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto group : groups())
    for (const auto& command : group) names.push_back(command.name);
  return names;
}

}  // namespace desktop_commands
