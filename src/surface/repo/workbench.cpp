/*
 * Classifies a folder by looking at the disk first and asking git last. The path is tested, then
 * its entries are listed, and only a folder holding .git is probed. The resulting variant decides
 * whether clone_into refuses, updates or clones.
 */
#include "surface/repo/workbench.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "surface/files/folders.h"
#include "surface/process/exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace surface::repo {

std::vector<std::string> listed(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  const int fd = core::os::os().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return names;
  DIR* stream = core::os::os().fdopendir(fd);
  if (!stream) {
    // A failed fdopendir leaves the descriptor with the caller; after success the stream owns it
    // and closedir closes it.
    core::os::os().close(fd);
    return names;
  }
  while (const dirent* entry = core::os::os().readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(files::lossy_utf8(name));
  }
  core::os::os().closedir(stream);
  return names;
}

WorkbenchState inspect_workbench(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& git) {
  struct stat info;
  if (core::os::os().stat(folder.c_str(), &info) != 0) return WorkbenchMissing{};
  if (!S_ISDIR(info.st_mode)) {
    // A path ending in a slash has an empty filename, so the whole path is shown instead.
    const auto name = folder.filename().empty() ? folder : folder.filename();
    return WorkbenchOccupied{{files::path_text(name)}};
  }
  auto names = listed(folder);
  // Sorting before the cut keeps the same first 12 names whatever order readdir gives.
  std::ranges::sort(names);
  if (names.size() > MAX_LISTED_NAMES) names.resize(MAX_LISTED_NAMES);
  if (names.empty()) return WorkbenchEmpty{};
  if (core::os::os().stat((folder / ".git").c_str(), &info) != 0) return WorkbenchOccupied{std::move(names)};
  // Without git it is still a clone, but with no origin, which clone_into refuses.
  if (!git) return WorkbenchClone{};
  WorkbenchClone clone;
  clone.origin = probe(*git, {"remote", "get-url", "origin"}, folder);
  clone.dirty = has_uncommitted_changes(*git, folder);
  clone.head = probe(*git, {"rev-parse", "HEAD"}, folder);
  return clone;
}

std::filesystem::path clone_log_path(const std::filesystem::path& data_dir, std::string_view folder_name) {
  return data_dir / "logs" / "surface-clones" / fmt::format("{}.log", folder_name);
}

}  // namespace surface::repo
