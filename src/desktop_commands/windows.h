// The program's window labels and sizes: the main and numbered windows, the four settings
// windows, and where a menu action goes. Pure functions over the labels of the open windows.
#pragma once

#include "desktop_commands/shell.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_commands {

inline constexpr std::string_view PRODUCT_NAME = "Vellumo";
inline constexpr std::string_view VERSION = "0.19.4";
inline constexpr std::string_view IDENTIFIER = "app.vellumo";

// "main" and every "window-{n}": titled "Vellumo", 1440 × 900, at least 960 × 600.
WindowShape main_window_shape(std::string label);

// The first "window-{n}", n = 2, 3, …, that no open window carries.
std::string next_window_label(const std::vector<std::string>& open_labels);

// The settings window of a destination ("surfaces", "model", "palette", "preferences", exactly).
std::optional<WindowShape> settings_window_shape(std::string_view destination);

// The window a menu action goes to: the focused one while it is open, else "main" while that
// is open, else none.
std::optional<std::string> menu_action_target(std::string_view focused, const std::vector<std::string>& open_labels);

}  // namespace desktop_commands
