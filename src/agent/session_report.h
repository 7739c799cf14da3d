// What a window last reported about its surface tabs, as the session_surfaces tool shows it.
// The desktop program keeps the last report of any window; the command line has none.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent::host {

struct SessionReport {
  std::string window = {};  // empty only in the empty report: no window has reported
  std::vector<std::string> open = {};
  std::optional<std::string> active = {};

  // Label trimmed ("main" when blank); ids trimmed, blanks and repeats dropped in first-seen
  // order; a blank active id is none, and it is not checked against the open ids. Never fails.
  static SessionReport make(std::string_view window, const std::vector<std::string>& open,
                            const std::optional<std::string>& active);

  // {"gui": false} for the empty report, else {"active", "gui": true, "open", "window"}.
  nlohmann::json to_json() const;
};

}  // namespace agent::host
