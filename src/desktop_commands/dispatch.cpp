#include "desktop_commands/dispatch.h"

#include <fmt/format.h>

#include <initializer_list>

namespace desktop_commands {

std::vector<Command> commands() {
  std::vector<Command> rows;
  for (const auto group : {settings_commands(), chat_commands(), bridge_commands(), surface_commands()})
    rows.insert(rows.end(), group.begin(), group.end());
  return rows;
}

std::expected<StoreHandle, std::string> CommandContext::store() const {
  return core->central_store([shell = shell] { return shell->app_data_dir(); });
}

Answer dispatch(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  for (const auto& command : commands())
    if (command.name == name) {
      const ArgReader reader(name, args);
      // Readers take the first of two equal keys; the page never sends both, so refuse.
      if (auto repeated = repeated_key(args))
        return std::unexpected(reader.invalid(*repeated, fmt::format("duplicate field `{}`", *repeated)));
      return command.handler.answer(context, reader);
    }
  return std::unexpected(fmt::format("Command {} not found", name));
}

}  // namespace desktop_commands
