#include "run.h"

#include "args.h"
#include "commands.h"
#include "core/store/recover.h"
#include "core/util/expected.h"
#include "driver/paths_credentials.h"
#include "driver/services.h"
#include "driver/surfaces.h"
#include "help_text.h"
#include "io.h"

#include <fmt/format.h>

namespace run {
namespace {

bool wants_help(const args::Args& args) {
  const auto& command = args.command();
  return !command || command->empty() || *command == "help" || args.switch_given("help");
}

}  // namespace

std::expected<void, std::string> run(std::span<const std::string> arguments) {
  auto args = args::Args::parse(arguments);
  if (!args) return core::util::propagate(args);  // a parse refusal wins over --help
  if (wants_help(*args)) {
    io::write_stdout(help::text());
    return {};
  }
  // Opened before the word is looked up: an unknown word still reports an unopenable store first.
  // Declared in opening order, so they are released in reverse: the backend manager (which stops
  // every backend the command started), the credentials, then the store.
  const driver::DataPaths paths = driver::DataPaths::from_environment();
  auto store = io::open_store(paths.database);
  if (!store) return core::util::propagate(store);
  // The person's chats were moved aside: say where, whatever the command then does.
  if (const auto& moved = store->quarantined()) io::notice(core::store::recover::quarantine_notice(store->path(), *moved));
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return core::util::propagate(credentials);
  surface::backend::SurfaceBackends backends(driver::surface::default_surface_backend_logs_dir(paths));

  const commands::Command* command = commands::find(*args->command());
  if (!command) return std::unexpected(fmt::format("unknown command '{}' — run `vellumo --help`", *args->command()));
  driver::Services services{
      .store = *store, .credentials = *credentials, .clock = driver::system_clock(), .paths = paths};
  return commands::dispatch(*command, *args, services, backends);
}

}  // namespace run
