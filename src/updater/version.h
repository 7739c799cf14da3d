// Release versions as the update manifest writes them: "1.2.3", "v1.2.3", "1.2.3-beta.2".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Version {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::vector<std::string> pre_release = {};  // empty for a release
};

// None when the text is not a version; build metadata after "+" is ignored.
std::optional<Version> parse_version(std::string_view text);

// Whether `candidate` comes after `current` in release order (a pre-release before its release).
bool is_newer(const Version& candidate, const Version& current);

}  // namespace updater
