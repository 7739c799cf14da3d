// Installing a bundle folder into the surfaces folder: read it, keep an install's origin, copy
// exactly the listed files into a staging folder with their modes, swap it in, write the row.
// What killed installs and removals left is put right first (leftovers.h).
//
//   read ─▶ sweep ─▶ origin check ─▶ stage + copy + modes ─▶ swap (old copy set aside) ─▶ row ─▶ drop aside
//                                           │ fail: staging removed    │ fail: old copy back  │ fail: new copy removed,
//                                           ▼                          ▼                      ▼ old copy back
//   A first install has no old copy: its row is written before the staged copy is renamed in.
//   The sweep with the check, and the swap with the row, each hold the surfaces folder alone
//   (surfaces_lock.h); the copy and the old copy's deletion do not, so readers wait only for renames.
#pragma once

#include "core/core_error.h"
#include "core/store/store.h"
#include "surface/install/bundle.h"
#include "surface/install/install_rows.h"
#include "surface/install/surfaces_lock.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace surface::install {

// Read and incremented once per staging folder, so two installs in one process never share one.
inline std::atomic<std::uint64_t> STAGING_COUNTER{0};

// Each time it needs the folder alone it waits at most `wait`, then answers that the folder is held,
// with nothing changed.
core::Result<SurfaceInstallRow> install_bundle_from(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                    const std::filesystem::path& bundle, std::int64_t installed_at,
                                                    const Origin& origin, FolderWait wait = {});

// detect_origin of the bundle, then install_bundle_from.
core::Result<SurfaceInstallRow> install_bundle(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                               const std::filesystem::path& bundle, std::int64_t installed_at);

// Renames `staged` to `target`; an installed copy there is set aside first and deleted after.
core::Result<void> swap_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

// Sets every copied file's bits (0755 declared programs, 0644 the rest); the first failure.
core::Result<void> set_bundle_modes(const std::filesystem::path& bundle, const std::filesystem::path& staged,
                                    const manifest::SurfaceManifest& manifest, const std::vector<bundle::BundleFile>& files);

}  // namespace surface::install
