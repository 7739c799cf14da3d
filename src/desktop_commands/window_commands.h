// The two window commands: opening a web link in the browser and opening or bringing forward a
// settings window.
#pragma once

#include "desktop_commands/shell.h"

#include <expected>
#include <string>
#include <string_view>

namespace desktop_commands::window_commands {

// The trimmed link when it may be opened: http or https, a host, no spaces or control
// characters, at most 4096 bytes; otherwise the sentence saying why not.
std::expected<std::string, std::string> checked_link(std::string_view url);

std::expected<void, std::string> open_external_url(Shell& shell, std::string_view url);

std::expected<void, std::string> settings_window_open(Shell& shell, std::string_view destination);

}  // namespace desktop_commands::window_commands
