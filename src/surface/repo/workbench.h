// What a workbench folder holds now, read with the git probes; and where clone logs go.
#pragma once

#include "surface/repo/git_probe.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace surface::repo {

struct WorkbenchMissing {};
struct WorkbenchEmpty {};
struct WorkbenchOccupied {
  std::vector<std::string> names = {};  // sorted in byte order, at most 12
};
struct WorkbenchClone {
  std::optional<std::string> origin = {};
  std::optional<std::string> head = {};
  bool dirty = false;
};
using WorkbenchState = std::variant<WorkbenchMissing, WorkbenchEmpty, WorkbenchOccupied, WorkbenchClone>;

constexpr std::size_t MAX_LISTED_NAMES = 12;

// The entries' names (invalid UTF-8 replaced), unreadable entries skipped, in the system's order.
std::vector<std::string> listed(const std::filesystem::path& folder);

WorkbenchState inspect_workbench(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& git);

// data_dir/logs/surface-clones/{name}.log
std::filesystem::path clone_log_path(const std::filesystem::path& data_dir, std::string_view folder_name);

}  // namespace surface::repo
