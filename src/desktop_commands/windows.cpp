/*
 * Works out window labels, titles and sizes from constants and the list of open labels, keeping no
 * state of its own. Callers pass that list in afresh, so each answer is only as current as the
 * list.
 */
#include "desktop_commands/windows.h"

#include <algorithm>
#include <array>

namespace desktop_commands {
namespace {

bool is_open(const std::vector<std::string>& open_labels, std::string_view label) {
  return std::ranges::find(open_labels, label) != open_labels.end();
}

struct SettingsWindow {
  std::string_view destination;
  std::string_view title;
  int width;
  int height;
};

// The size is the one a window opens with; the smaller minimum is shared by all four and set in
// settings_window_shape.
constexpr std::array<SettingsWindow, 4> SETTINGS_WINDOWS = {{
    {"surfaces", "Surfaces — code you chose to install", 820, 820},
    {"model", "Chat model — Vellumo", 760, 860},
    {"palette", "Palette — the colours Vellumo draws with", 900, 780},
    {"preferences", "Preferences — what Lumo remembers about you", 760, 720},
}};

}  // namespace

WindowShape main_window_shape(std::string label) {
  return {.label = std::move(label), .title = std::string(PRODUCT_NAME), .width = 1440, .height = 900,
          .min_width = 960, .min_height = 600};
}

std::string next_window_label(const std::vector<std::string>& open_labels) {
  // Numbers freed by closed windows are used again: with "main", "window-2" and "window-4" open
  // the answer is "window-3". The list is finite, so the loop ends.
  for (unsigned n = 2;; ++n) {
    std::string label = "window-" + std::to_string(n);
    if (!is_open(open_labels, label)) return label;
  }
}

std::optional<WindowShape> settings_window_shape(std::string_view destination) {
  for (const auto& window : SETTINGS_WINDOWS) {
    if (window.destination != destination) continue;
    // The label is built from the destination, so "model" always gives "window-settings-model" and
    // an open window can be found again by it.
    return WindowShape{.label = "window-settings-" + std::string(destination), .title = std::string(window.title),
                      .width = window.width, .height = window.height, .min_width = 520, .min_height = 480};
  }
  return std::nullopt;
}

std::optional<std::string> menu_action_target(std::string_view focused, const std::vector<std::string>& open_labels) {
  // The focused label is checked against the list because it may name a window that is no longer
  // open.
  if (is_open(open_labels, focused)) return std::string(focused);
  if (is_open(open_labels, "main")) return std::string("main");
  return std::nullopt;
}

}  // namespace desktop_commands
