// Removing an installed surface (its folder renamed aside, its row deleted, then the set-aside
// folder) and deleting the workbench a git-installed surface was cloned into — only when the id
// is typed again and the folder lies inside the workbench root.
#pragma once

#include "core/core_error.h"
#include "core/store/store.h"
#include "surface/install/surfaces_lock.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace surface::install {

struct WorkbenchRemoval {
  std::filesystem::path folder = {};
  std::string note = {};
  bool removed = false;
};

// False for an unknown id, with nothing touched. The folder is found by id under `surfaces_dir`;
// held by another process past `wait`, nothing is touched either and the answer says so.
core::Result<bool> remove_install(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                  std::string_view surface_id, FolderWait wait = {});

// Deletes the workbench of a git-installed surface; the row stays.
core::Result<WorkbenchRemoval> remove_workbench(const core::store::Store& store, const std::filesystem::path& root,
                                                std::string_view surface_id, std::string_view confirmation);

}  // namespace surface::install
