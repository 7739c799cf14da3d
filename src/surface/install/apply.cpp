#include "surface/install/apply.h"

#include "core/os/fd.h"
#include "core/os/os_calls.h"
#include "core/os/writer_lock.h"
#include "core/util/text.h"
#include "surface/install/error_at.h"
#include "surface/install/file_tree.h"
#include "surface/install/leftovers.h"
#include "surface/install/origin.h"
#include "surface/install/package_rules.h"
#include "surface/install/surfaces_lock.h"
#include "surface/repo/address.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <unordered_set>

namespace surface::install {
namespace {

using core::os::os;

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (from.native().find('\0') != std::string::npos || to.native().find('\0') != std::string::npos) return files::PATH_HAS_NUL;
  return os().rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool same_origin_as(const Origin& stored, const Origin& incoming) {
  if (stored.kind != incoming.kind) return false;
  if (stored.kind == Origin::Kind::Local) return repo::same_path(stored.path, incoming.path);
  return repo::same_repo_key(stored.repo, incoming.repo);
}

core::Result<void> check_replacement(const core::store::Store& store, const std::string& id, const std::filesystem::path& bundle,
                                     const std::filesystem::path& target, const Origin& origin) {
  auto existing = surface_install_get(store, id);
  if (!existing) return std::unexpected(std::move(existing).error());
  if (*existing) {
    if (same_origin_as((*existing)->origin, origin)) return {};
    return std::unexpected(at(bundle, fmt::format("'{0}' is already installed from {1}, but this bundle comes from {2} — an install "
                                                  "is only ever replaced by a bundle with the same origin, so nothing was written "
                                                  "(remove '{0}' first if you mean to switch)",
                                                  id, (*existing)->origin.describe(), origin.describe())));
  }
  if (files::exists(target))
    return std::unexpected(at(target, fmt::format("'{}' is not registered but its directory already exists — remove the directory "
                                                  "by hand, then install again",
                                                  id)));
  return {};
}

// Copies the listed files by their native names, each with its final bits set through its own
// descriptor; nothing is read from or written to outside the two folders. Sources are opened
// below the bundle's folder, one name at a time and never through a link, so a folder swapped
// for a link after the walk stops the copy instead of leading it elsewhere.
core::Result<void> copy_files(const std::filesystem::path& bundle, const std::filesystem::path& staged,
                              const manifest::SurfaceManifest& manifest, const std::vector<bundle::BundleFile>& files) {
  std::unordered_set<std::string> made;
  core::os::Fd root(os().open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  const int root_error = root.is_open() ? 0 : errno;
  files::FolderChain folders(root.get());
  for (const auto& file : files) {
    const auto destination = staged / file.native;
    const auto parent = destination.parent_path();
    if (parent != staged && made.insert(parent.native()).second) {
      if (int error = files::make_directories(parent))
        return std::unexpected(at(parent, "cannot create a directory while copying: " + files::error_text(error)));
    }
    int error = root_error;
    int folder = -1;
    if (!error) {
      folder = folders.open(file.native.parent_path());
      // A folder the walk went through is a link or a file now.
      if (folder < 0) error = errno == ELOOP || errno == ENOTDIR ? files::FILE_CHANGED : errno;
    }
    char failed_step = 's';
    const files::SeenFile seen{.device = file.seen.device, .inode = file.seen.inode, .size = file.size};
    if (!error)
      error = files::copy_file(folder, file.native.filename().native(), seen, destination,
                               mode_for(manifest, file.path), failed_step);
    if (error == 0) continue;
    if (failed_step == 'm')
      return std::unexpected(at(bundle, fmt::format("cannot set the permissions of '{}': {}", file.path, files::error_text(error))));
    if (error == files::FILE_CHANGED)
      return std::unexpected(at(bundle / file.native, fmt::format("cannot copy '{}': it changed while the bundle was being "
                                                                  "installed — nothing was installed; install again once "
                                                                  "nothing is writing to the bundle",
                                                                  file.path)));
    return std::unexpected(at(bundle / file.native, fmt::format("cannot copy '{}': {}", file.path, files::error_text(error))));
  }
  return {};
}

// A folder of an install in progress with its maker's lock on it, so no reader's sweep takes it
// for a killed process's leftover (empty path: none).
struct Held {
  std::filesystem::path path = {};
  core::os::WriterLock lock = {};
};

core::Result<Held> make_staging(const std::filesystem::path& surfaces_dir, const std::string& id) {
  if (int error = files::make_directories(surfaces_dir))
    return std::unexpected(at(surfaces_dir, "cannot create the surfaces directory: " + files::error_text(error)));
  // A sweep wins the moment between the folder's creation and its lock only by chance, and
  // hardly twice in a row.
  for (int tries = 0;; ++tries) {
    auto staged = surfaces_dir / staging_name(id);
    if (staged.native().find('\0') != std::string::npos || os().mkdir(staged.c_str(), 0777) != 0)
      return std::unexpected(at(staged, "cannot stage the install: " + files::error_text(errno)));
    if (auto lock = core::os::WriterLock::take(staged)) return Held{std::move(staged), std::move(*lock)};
    if (tries == 2) return std::unexpected(at(staged, "cannot stage the install: " + files::error_text(ENOENT)));
  }
}

// The swap that keeps the previous copy: the answer is where it was set aside (empty when there
// was none), for the caller to delete once the row is written or to put back when it is not.
core::Result<Held> swap_keeping_aside(const std::filesystem::path& staged, const std::filesystem::path& target) {
  if (!files::exists(target)) {
    if (int error = rename_path(staged, target))
      return std::unexpected(at(target, "cannot move the staged bundle into place: " + files::error_text(error)));
    return Held{};
  }
  // Locked before it is set aside: from its first moment under that name it is this process's.
  auto lock = core::os::WriterLock::take(target);
  const auto aside = target.parent_path() / replaced_name(path_text(target.filename()));
  if (int error = rename_path(target, aside))
    return std::unexpected(at(target, fmt::format("cannot set the installed copy aside to replace it: {} — the installed copy is "
                                                  "unchanged",
                                                  files::error_text(error))));
  if (int error = rename_path(staged, target)) {
    rename_path(aside, target);
    return std::unexpected(at(target, "cannot move the staged bundle into place: " + files::error_text(error)));
  }
  return Held{aside, lock ? std::move(*lock) : core::os::WriterLock()};
}

// Nothing is installed yet, so the row goes first and the copy after it: a process killed
// between the two leaves a staged copy that the next sweep moves in place, never a folder
// without a row, which would block every later install of the id.
core::Result<void> place_first(const core::store::Store& store, const std::filesystem::path& staged,
                               const std::filesystem::path& target, const SurfaceInstallRow& row) {
  auto previous = surface_install_get(store, row.surface_id);  // a row whose folder is gone stays as it was
  auto written = previous ? surface_install_put(store, row) : core::Result<void>(std::unexpected(previous.error()));
  if (!written) {
    files::remove_tree(staged);
    return std::unexpected(std::move(written).error());
  }
  if (int error = rename_path(staged, target)) {
    if (*previous) (void)surface_install_put(store, **previous);
    else (void)surface_install_delete(store, row.surface_id);
    files::remove_tree(staged);
    return std::unexpected(at(target, "cannot move the staged bundle into place: " + files::error_text(error)));
  }
  return {};
}

core::CoreError held_error(const std::filesystem::path& surfaces_dir, std::chrono::milliseconds wait) {
  return at(surfaces_dir, folder_held_text(wait, "nothing was changed"));
}

// The swap and the row, with the folder held alone so no reader sees one without the other;
// the answer is the previous copy, set aside for the caller to delete unlocked (empty: none).
core::Result<Held> place_locked(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                 const std::filesystem::path& staged, const std::filesystem::path& target,
                                                 const SurfaceInstallRow& row, FolderWait wait) {
  const auto alone = SurfacesLock::take_alone(surfaces_dir, wait);
  if (!alone) {
    files::remove_tree(staged);
    return std::unexpected(held_error(surfaces_dir, *wait));
  }
  if (!files::exists(target)) {
    auto placed = place_first(store, staged, target, row);
    if (!placed) return std::unexpected(std::move(placed).error());
    return Held{};
  }
  auto aside = swap_keeping_aside(staged, target);
  if (!aside) {
    files::remove_tree(staged);
    return std::unexpected(std::move(aside).error());
  }
  auto written = surface_install_put(store, row);
  if (!written) {
    files::remove_tree(target);
    if (!aside->path.empty()) rename_path(aside->path, target);  // the previous install stays whole
    return std::unexpected(std::move(written).error());
  }
  return aside;
}

SurfaceInstallRow row_for(const std::string& id, const manifest::SurfaceManifest& normalized, const std::filesystem::path& target,
                          std::int64_t installed_at, const Origin& origin) {
  return {
      .surface_id = id,
      .name = std::string(core::util::trim(normalized.name)),
      .version = std::string(core::util::trim(normalized.version)),
      .install_dir = path_text(target),
      .manifest_json = manifest::to_compact_json(normalized),
      .installed_at = installed_at,
      .origin = origin,
  };
}

}  // namespace

core::Result<void> swap_into_place(const std::filesystem::path& staged, const std::filesystem::path& target) {
  auto aside = swap_keeping_aside(staged, target);
  if (!aside) return std::unexpected(std::move(aside).error());
  if (!aside->path.empty()) files::remove_tree(aside->path);
  return {};
}

core::Result<void> set_bundle_modes(const std::filesystem::path& bundle, const std::filesystem::path& staged,
                                    const manifest::SurfaceManifest& manifest, const std::vector<bundle::BundleFile>& files) {
  for (const auto& file : files) {
    auto applied = apply_mode_to(bundle, staged / file.native, mode_for(manifest, file.path), file.path);
    if (!applied) return applied;
  }
  return {};
}

core::Result<SurfaceInstallRow> install_bundle_from(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                    const std::filesystem::path& bundle, std::int64_t installed_at,
                                                    const Origin& origin, FolderWait wait) {
  auto read = bundle::read_bundle_with(bundle, bundle::MAX_FILES, bundle::MAX_BYTES);
  if (!read) return std::unexpected(std::move(read).error());
  const auto normalized = normalized_manifest(bundle, read->manifest);
  const std::string id(core::util::trim(normalized.id));
  const auto target = installed_folder(surfaces_dir, id);
  {
    const auto alone = SurfacesLock::take_alone(surfaces_dir, wait);
    if (!alone) return std::unexpected(held_error(surfaces_dir, *wait));
    sweep_leftovers(store, surfaces_dir);
    auto allowed = check_replacement(store, id, bundle, target, origin);
    if (!allowed) return std::unexpected(std::move(allowed).error());
  }

  // The copy is made unlocked: nobody reads a staging folder, and readers need not wait for it.
  auto staged = make_staging(surfaces_dir, id);
  if (!staged) return std::unexpected(std::move(staged).error());
  auto copied = copy_files(bundle, staged->path, normalized, read->files);
  if (!copied) {
    files::remove_tree(staged->path);
    return std::unexpected(std::move(copied).error());
  }
  auto row = row_for(id, normalized, target, installed_at, origin);
  auto placed = place_locked(store, surfaces_dir, staged->path, target, row, wait);
  if (!placed) return std::unexpected(std::move(placed).error());
  if (!placed->path.empty()) files::remove_tree(placed->path);  // a leftover of a live process: no sweep takes it
  return row;
}

core::Result<SurfaceInstallRow> install_bundle(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                               const std::filesystem::path& bundle, std::int64_t installed_at) {
  return install_bundle_from(store, surfaces_dir, bundle, installed_at, detect_origin(bundle));
}

}  // namespace surface::install
