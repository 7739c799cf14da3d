#include "app/app_dirs.h"

#include "desktop_commands/windows.h"

#include <glib.h>

namespace app {

// ${XDG_DATA_HOME:-$HOME/.local/share}; neither VELLUMO_HOME nor VELLUMO_DB moves it.
std::filesystem::path app_data_dir() {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(desktop_commands::IDENTIFIER);
}

}  // namespace app
