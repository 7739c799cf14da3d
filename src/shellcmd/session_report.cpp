/*
 * Builds a cleaned report from a window's raw label, tab ids and active id.
 */
#include "shellcmd/session_report.h"

#include "core/util/text.h"

#include <algorithm>

namespace shellcmd {

SessionReport SessionReport::make(std::string_view window_label, const std::vector<std::string>& surfaces,
                                  const std::optional<std::string>& active) {
  SessionReport report;
  report.window_label = std::string(util::trim(window_label));
  if (report.window_label.empty()) report.window_label = "main";
  for (const auto& id : surfaces) {
    const std::string trimmed(util::trim(id));
    // Ids are compared after trimming, so " a", "a" and "" leave just "a".
    if (trimmed.empty() || std::ranges::find(report.surfaces, trimmed) != report.surfaces.end()) continue;
    report.surfaces.push_back(trimmed);
  }
  // The active id is not matched against the surfaces, so it may name a tab absent from them.
  report.active = util::trimmed_or_none(active ? std::optional<std::string_view>(*active) : std::nullopt);
  return report;
}

}  // namespace shellcmd
