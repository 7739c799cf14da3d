// The settings and window commands: model providers, palettes, preferences, the link opener
// and the settings windows.
#include "core/util/expected.h"
#include "shellcmd/answer.h"
#include "shellcmd/app_commands.h"
#include "shellcmd/dispatch.h"

namespace shellcmd {
namespace {

Answer open_external_url(CommandContext& context, const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return util::propagate(url);
  return answer(app::open_external_url(*context.shell, *url));
}

Answer settings_window_open(CommandContext& context, const ArgReader& args) {
  auto destination = args.text("destination");
  if (!destination) return util::propagate(destination);
  return answer(app::settings_window_open(*context.shell, *destination));
}

const Command kCommands[] = {
    {"open_external_url", open_external_url},
    {"settings_window_open", settings_window_open},
};

}  // namespace

std::span<const Command> settings_commands() { return kCommands; }

}  // namespace shellcmd
