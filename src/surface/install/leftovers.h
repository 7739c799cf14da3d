// The folders an install or a removal in progress makes beside the installed copies, and what
// the next install or removal does with those an interrupted process left: a set-aside copy
// whose replacement never finished goes back in place, a staged copy whose row was written goes
// in, and everything else of a process that no longer runs is deleted. Each such folder's maker
// holds a writer's lock on it (core/os/writer_lock.h) for as long as the folder is its own.
#pragma once

#include "core/store/store.h"
#include "surface/install/surfaces_lock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace surface::install {

// ".staging-{id}-{pid}-{nanos}-{counter}": the new copy being filled.
std::string staging_name(std::string_view id);
// ".replaced-{id}-{pid}-{nanos}": the installed copy set aside while it is replaced.
std::string replaced_name(std::string_view id);
// ".removed-{id}-{pid}-{nanos}": the installed copy set aside while it is removed.
std::string removed_name(std::string_view id);

// Puts right what processes that no longer run left in `surfaces_dir`, so every surface is whole
// and has its row, or has neither. Failures, and copies it cannot read to tell which is right,
// are left for the next sweep. The caller holds the folder's lock alone.
void sweep_leftovers(const core::store::Store& store, const std::filesystem::path& surfaces_dir);

// What every read of the installed surfaces does first, as a database rolls back a hot journal
// when it is opened: sweeps when a killed process left something (one listing of the folder when
// nothing did), then holds the folder shared, so the rows and copies read under it are whole.
[[nodiscard]] SurfacesLock recover_for_reading(const core::store::Store& store, const std::filesystem::path& surfaces_dir);

// As recover_for_reading, for a reader that must not hang (the desktop's main loop): none once
// `bound` has passed with the folder still held by another process.
[[nodiscard]] std::optional<SurfacesLock> recover_for_reading_within(const core::store::Store& store,
                                                                     const std::filesystem::path& surfaces_dir,
                                                                     std::chrono::milliseconds bound);

}  // namespace surface::install
