/*
 * Normalises a window's raw tab report and renders it as JSON, in one of two shapes chosen by
 * whether the window label is empty.
 */
#include "agent/session_report.h"

#include "core/util/text.h"

#include <algorithm>

namespace agent::host {

SessionReport SessionReport::make(std::string_view window, const std::vector<std::string>& open,
                                  const std::optional<std::string>& active) {
  SessionReport report;
  report.window = std::string(core::util::trim(window));
  if (report.window.empty()) report.window = "main";
  for (const auto& id : open) {
    const std::string trimmed(core::util::trim(id));
    // Comparing after the trim makes "a", " a " and "" leave a single "a".
    if (trimmed.empty() || std::ranges::find(report.open, trimmed) != report.open.end()) continue;
    report.open.push_back(trimmed);
  }
  report.active = core::util::trimmed_or_none(active ? std::optional<std::string_view>(*active) : std::nullopt);
  return report;
}

nlohmann::json SessionReport::to_json() const {
  // `make` turns a blank label into "main", so a report it built doesn't take this branch; a
  // default-constructed one does.
  if (window.empty()) return nlohmann::json{{"gui", false}};
  return nlohmann::json{{"active", active ? nlohmann::json(*active) : nlohmann::json(nullptr)},
                        {"gui", true},
                        {"open", open},
                        {"window", window}};
}

}  // namespace agent::host
