// The "vellumo-surface" scheme's answer to one request: the shared store from the desktop
// program's state, then the file lookup of the scheme server.
#pragma once

#include "desktop_commands/core_state.h"
#include "surface/scheme/scheme_server.h"

#include <string_view>

namespace desktop_commands {

// The response for the request's full URI; 500 when the store cannot be opened, 503 when another
// process holds the surfaces folder past a short wait.
surface::scheme::Response respond(desktop_commands::CoreState& core, const desktop_commands::AppDataDir& app_data_dir, std::string_view uri);

}  // namespace desktop_commands
