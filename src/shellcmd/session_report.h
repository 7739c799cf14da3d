// What a window last reported about its surface tabs, as the chat tools are shown it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shellcmd {

struct SessionReport {
  std::string window_label = {};  // empty: no window has reported
  std::vector<std::string> surfaces = {};
  std::optional<std::string> active = {};

  // Label trimmed ("main" when blank); ids trimmed, blanks and repeats dropped in first-seen
  // order; a blank active id is none. Never fails.
  static SessionReport make(std::string_view window_label, const std::vector<std::string>& surfaces,
                            const std::optional<std::string>& active);
};

}  // namespace shellcmd
