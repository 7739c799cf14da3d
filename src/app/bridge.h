// One window's bridge: its web view, the two script message handlers (commands, and the window
// shell's own operations), the token that every message must carry, and the navigation rules
// that keep the bridge on the program's own page.
#pragma once

#include "desktop_commands/core_state.h"
#include "desktop_commands/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

struct BridgeWindow {
  struct Commands {
    std::shared_ptr<desktop_commands::Shell> shell = {};
    std::shared_ptr<desktop_commands::CoreState> core = {};
  };
  struct Operations {
    std::function<void(bool restart)> quit = {};
    // From any thread: runs a task on the main thread after the events queued before it.
    std::function<void(std::function<void()>)> post = {};
    // From any thread: whether the program is ending (a worker then gives up).
    std::function<bool()> closing = {};
  };

  std::string label = {};
  std::string token = {};  // random per window; only the injected script knows it
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  Commands commands = {};
  Operations operations = {};
};

// Events the window shell sends to one window's page; the page's adapter names them alike.
inline constexpr std::string_view WINDOW_FOCUS_EVENT = "vellumo-shell://window-focus";
inline constexpr std::string_view FILE_DROP_EVENT = "vellumo-shell://file-drop";
inline constexpr std::string_view UPDATER_PROGRESS_EVENT = "vellumo-shell://updater-progress";

// The window's web view with the bridge installed; sets the window's token.
WebKitWebView* create_bridged_view(BridgeWindow& window, WebKitWebContext* context, WebKitSettings* settings,
                                   bool automation);

}  // namespace app
