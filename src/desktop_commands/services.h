// The services one desktop command runs with: the shared store, a credential store opened
// afresh for the command, the real clock, and the data paths of the environment with the
// desktop program's own database file.
#pragma once

#include "driver/paths_credentials.h"
#include "driver/services.h"
#include "desktop_commands/dispatch.h"

#include <chrono>
#include <expected>
#include <string>
#include <type_traits>

namespace desktop_commands {

// How long a command, run on the main loop every window waits on, waits for the surfaces folder.
inline constexpr auto MAIN_LOOP_FOLDER_WAIT = std::chrono::milliseconds(300);

// The data paths of the environment (credentials, surfaces and logs follow VELLUMO_HOME), with the
// database that the store was opened from.
driver::DataPaths desktop_paths(const core::store::Store& store);

// Runs `operation(services)`; fails first with the store's text, then the credential store's.
template <class Operation>
std::invoke_result_t<Operation, driver::Services&> with_services(const CommandContext& context, Operation&& operation) {
  auto store = context.store();
  if (!store) return std::unexpected(store.error());
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return std::unexpected(credentials.error());
  const driver::DataPaths paths = desktop_paths(**store);
  driver::Services services{.store = **store,
                            .credentials = *credentials,
                            .clock = driver::system_clock(),
                            .paths = paths,
                            .surfaces_wait = MAIN_LOOP_FOLDER_WAIT};
  return operation(services);
}

}  // namespace desktop_commands
