// The short, read-only git queries that read a workbench's state: its origin address, its head
// and whether it has uncommitted changes. Each runs for at most 60 seconds, never waits on a
// terminal and never starts a file-system monitor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace surface::repo {

// What every git run gets: no credential prompt, no credential-manager window.
std::vector<std::pair<std::string, std::string>> git_env();

// The trimmed standard output of git with these arguments in the folder, when it started,
// exited with 0 and printed something; none otherwise.
std::optional<std::string> probe(const std::filesystem::path& git, const std::vector<std::string>& args,
                                 const std::filesystem::path& folder);

// "status --porcelain" printed something, or the query failed: a failed check counts as changes.
bool has_uncommitted_changes(const std::filesystem::path& git, const std::filesystem::path& folder);

}  // namespace surface::repo
