/*
 * Answers a chat turn's host calls from the session report held by the host and from the driver's
 * palette and preference functions, reached through a services reference that must outlive the
 * host. Driver results are turned into sorted JSON, and a driver error becomes the answer's error.
 * Tools with nothing behind them share one refusal that changes nothing.
 */
#include "shellcmd/desktop_host.h"

#include "core/json/view_json.h"
#include "driver/palette.h"
#include "driver/preferences.h"

#include <fmt/format.h>

namespace shellcmd {

using agent::host::HostAnswer;
using nlohmann::json;

json session_report_json(const SessionReport& report) {
  // The empty label alone decides this, so any surfaces in such a report are left out.
  if (report.window_label.empty()) return json{{"gui", false}};
  return json{{"active", report.active ? json(*report.active) : json(nullptr)},
              {"gui", true},
              {"open", report.surfaces},
              {"window", report.window_label}};
}

HostAnswer DesktopHost::unavailable(std::string_view tool) {
  return std::unexpected(fmt::format("{} is not available in this build of Vellumo yet — nothing was done", tool));
}

HostAnswer DesktopHost::palette_list() {
  auto palettes = driver::palette::palette_list(m_services);
  if (!palettes) return std::unexpected(palettes.error());
  // If either lookup fails, the whole answer fails, so no partial list is returned.
  auto active = driver::palette::palette_active(m_services);
  if (!active) return std::unexpected(active.error());
  return json{{"active", core::json::to_sorted(*active)}, {"palettes", core::json::to_sorted(*palettes)}};
}

// What the model remembers is marked as the assistant's, not the person's.
HostAnswer DesktopHost::preference_set(const std::string& key, const std::string& value) {
  auto stored = driver::preferences::preference_set(m_services, {.key = key, .value = value, .source = "lumo"});
  if (!stored) return std::unexpected(stored.error());
  return core::json::to_sorted(*stored);
}

}  // namespace shellcmd
