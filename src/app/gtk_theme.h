// GTK's own widgets (the menu bar, its menus, the About panel, file dialogs) follow the page's
// theme through GTK's dark-theme preference, which is the whole program's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app {

// "dark" or "light" sets GTK's preference; "system" gives GTK back the machine's own setting, so
// the page's system theme (which WebKit reads from GTK) keeps meaning the machine's.
std::expected<void, std::string> follow_page_theme(std::string_view preference);

}  // namespace app
