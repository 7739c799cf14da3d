// What the desktop commands need of the window shell: events, windows, the URL opener and the
// application data folder. The GTK program implements it; tests record every call instead.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop_commands {

struct WindowShape {
  std::string label = {};
  std::string title = {};
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Queues an event for every open window. Safe from any thread: it never waits on the main
  // thread, and events reach the page in the order they were queued.
  virtual void emit_all(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Queues an event for the windows carrying `label`.
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Opens an address in the user's default browser.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // None when no open window carries the label; otherwise the outcome of un-minimising,
  // showing and focusing it (only the focusing can fail).
  virtual std::optional<std::expected<void, std::string>> present_window(std::string_view label) = 0;
  // Builds and shows a window of the page's start document.
  virtual std::expected<void, std::string> open_window(const WindowShape& shape) = 0;

  // The per-user data folder of the identifier "app.vellumo"; not created here.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
};

}  // namespace desktop_commands
