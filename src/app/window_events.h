// Window events for the page of one window: focus gained or lost, and files dragged from
// another program onto the window (WINDOW_FOCUS_EVENT and FILE_DROP_EVENT in bridge.h).
#pragma once

#include "app/bridge.h"

namespace app {

// The key of the BridgeWindow in its GtkWindow's object data; cleared when the window goes.
inline constexpr const char* WINDOW_DATA_KEY = "vellumo-label";

// Connects the window's and its view's signals; they send through window.commands.shell.
void watch_window_events(BridgeWindow& window);

}  // namespace app
