// The "vellumo-surface" scheme: installed surfaces' files for the page's surface frames, each
// surface on its own origin ("vellumo-surface://{id}/…"), readable cross-origin by the page.
#pragma once

#include "desktop_commands/core_state.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace app {

// Registers the scheme on the context, secure and CORS-enabled; every request is answered from disk.
void register_surface_scheme(WebKitWebContext* context, std::shared_ptr<desktop_commands::CoreState> core,
                             desktop_commands::AppDataDir app_data_dir);

}  // namespace app
