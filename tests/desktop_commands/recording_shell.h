// A window shell that records what the commands asked of it: events in order, links opened,
// windows opened and brought forward. Its application data folder is the test's to choose.
#pragma once

#include "desktop_commands/shell.h"

#include <mutex>
#include <string>
#include <vector>

namespace test_support {

struct RecordedEvent {
  std::string target = {};  // "*" for every window
  std::string event = {};
  nlohmann::ordered_json payload = {};
};

class RecordingShell final : public desktop_commands::Shell {
 public:
  explicit RecordingShell(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}

  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override { record("*", event, payload); }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    record(label, event, payload);
  }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened_urls.emplace_back(url);
    if (open_url_error) return std::unexpected(*open_url_error);
    return {};
  }
  std::optional<std::expected<void, std::string>> present_window(std::string_view label) override {
    for (const auto& window : windows)
      if (window.label == label) {
        presented.emplace_back(label);
        return std::expected<void, std::string>();
      }
    return std::nullopt;
  }
  std::expected<void, std::string> open_window(const desktop_commands::WindowShape& shape) override {
    windows.push_back(shape);
    return {};
  }
  std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_data_dir; }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  std::vector<std::string> opened_urls;
  std::optional<std::string> open_url_error;
  std::vector<desktop_commands::WindowShape> windows;
  std::vector<std::string> presented;

 private:
  void record(std::string_view target, std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(target), std::string(event), payload});
  }

  std::filesystem::path m_data_dir;
  mutable std::mutex m_mutex;  // the chat worker emits from its own thread
  std::vector<RecordedEvent> m_events;
};

}  // namespace test_support
