/*
 * Takes an installed surface away in two phases, and separately deletes the workbench folder a
 * surface was cloned into. remove_install has a helper rename the folder aside and delete the row
 * while it holds the surfaces folder alone; the tree is deleted after that hold ends, so a large
 * one keeps nobody waiting. remove_workbench takes no lock and leaves the row as it is. It learns
 * the folder from the row's origin, so when both are wanted it must run before remove_install
 * deletes that row.
 */
#include "surface/install/remove.h"

#include "core/os/os_calls.h"
#include "core/os/writer_lock.h"
#include "core/util/text.h"
#include "surface/install/error_at.h"
#include "surface/install/file_tree.h"
#include "surface/install/install_rows.h"
#include "surface/install/leftovers.h"
#include "surface/install/surfaces_lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace surface::install {
namespace {

// Resolves links and '..' so that both sides of the containment test in remove_workbench name real
// places. A path that cannot be resolved, such as a folder already gone, comes back as given
// instead of throwing.
std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

// Strictly below the root, compared component by component.
bool strictly_inside(const std::filesystem::path& folder, const std::filesystem::path& root) {
  // With root /w/a, the folder /w/ab fails here because the component 'ab' is not 'a', where a
  // plain text prefix would have matched. /w/a/b leaves 'b' over and counts as inside; /w/a leaves
  // nothing over and does not.
  auto [root_end, folder_at] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
  if (root_end != root.end()) return false;
  // A trailing separator is an empty last component; it does not make the root itself deeper.
  for (auto rest = folder_at; rest != folder.end(); ++rest) {
    if (!rest->empty()) return true;
  }
  return false;
}

// One step for anyone looking, with the folder held alone: the folder is renamed aside whole,
// then the row goes. Killed before the row went, the next sweep puts the folder back; after, it
// deletes what is left. `aside_lock` keeps the sweeps off it while this process deletes it.
core::Result<bool> set_aside_and_delete_row(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                            const std::string& id, const std::filesystem::path& aside,
                                            core::os::WriterLock& aside_lock, FolderWait wait) {
  const auto alone = SurfacesLock::take_alone(surfaces_dir, wait);
  // Only a bounded wait that ran out gives no lock, so `wait` has a value here.
  if (!alone) return std::unexpected(at(surfaces_dir, folder_held_text(*wait, "nothing was changed")));
  // Comes before the row and the folder are looked at, so that what an earlier killed removal left
  // aside is settled first.
  sweep_leftovers(store, surfaces_dir);
  auto row = surface_install_get(store, id);
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return false;
  const auto folder = installed_folder(surfaces_dir, (*row)->surface_id);
  // A row whose folder is already gone can still be removed: the lock and the renames are skipped.
  const bool installed = files::exists(folder);
  // Taken before the rename, so the folder is already held when its aside name appears.
  if (installed) aside_lock = core::os::WriterLock::take(folder).value_or(core::os::WriterLock());
  if (installed && core::os::os().rename(folder.c_str(), aside.c_str()) != 0)
    return std::unexpected(at(folder, "could not remove the installed files: " + files::error_text(errno)));
  auto deleted = surface_install_delete(store, id);
  // The row is still there, so the folder goes back under its own name to match it.
  if (!deleted && installed) core::os::os().rename(aside.c_str(), folder.c_str());
  return deleted;
}

}  // namespace

core::Result<bool> remove_install(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                  std::string_view surface_id, FolderWait wait) {
  const std::string id(core::util::trim(surface_id));
  const auto aside = surfaces_dir / removed_name(id);
  // Declared out here because it must outlast the helper and stay held until the tree is deleted.
  core::os::WriterLock aside_lock;
  auto removed = set_aside_and_delete_row(store, surfaces_dir, id, aside, aside_lock, wait);
  if (removed && *removed) files::remove_tree(aside);  // a leftover of a live process: no sweep takes it
  return removed;
}

core::Result<WorkbenchRemoval> remove_workbench(const core::store::Store& store, const std::filesystem::path& root,
                                                std::string_view surface_id, std::string_view confirmation) {
  const std::string id(core::util::trim(surface_id));
  // Both sides are trimmed, then compared exactly: ' notes ' confirms 'notes', 'Notes' does not.
  if (id != core::util::trim(confirmation))
    return std::unexpected(
        at(root, fmt::format("deleting the workbench folder needs its surface id typed exactly ('{}') — nothing was removed",
                             core::util::excerpt(id))));
  auto row = surface_install_get(store, id);
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row)
    return std::unexpected(at(root, fmt::format("'{}' has no registry row, so Vellumo cannot tell which folder is its workbench — "
                                                "nothing was removed",
                                                core::util::excerpt(id))));
  const auto& origin = (*row)->origin;
  if (origin.kind == Origin::Kind::Local)
    return std::unexpected(at(root, fmt::format("'{}' was installed from a local folder ({}), which is yours and never a workbench "
                                                "Vellumo cloned — delete it yourself; nothing was removed",
                                                id, origin.describe())));
  const auto& workbench = origin.workbench;
  // Tested on resolved paths, so a link under the root that leads elsewhere is judged by its
  // target.
  if (!strictly_inside(canonical_or_given(workbench), canonical_or_given(root)))
    return std::unexpected(at(workbench, fmt::format("{} is not inside the workbench folder {} — Vellumo deletes no folder it did "
                                                     "not clone; nothing was removed",
                                                     path_text(workbench), path_text(root))));
  if (!files::exists(workbench))
    return WorkbenchRemoval{.folder = workbench, .note = "the workbench folder was already gone", .removed = false};
  if (int error = files::remove_tree(workbench))
    return std::unexpected(at(workbench, "could not delete the workbench folder: " + files::error_text(error)));
  return WorkbenchRemoval{.folder = workbench,
                          .note = origin.dirty ? "deleted; it had uncommitted changes when it was installed" : "deleted",
                          .removed = true};
}

}  // namespace surface::install
