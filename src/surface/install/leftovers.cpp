#include "surface/install/leftovers.h"

#include "core/os/os_calls.h"
#include "core/os/writer_lock.h"
#include "core/util/text.h"
#include "surface/install/apply.h"
#include "surface/install/file_tree.h"
#include "surface/install/install_rows.h"
#include "surface/install/package_rules.h"
#include "surface/manifest/manifest.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

namespace surface::install {
namespace {

using core::os::os;

std::uint64_t now_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// In the order a sweep takes them: a set-aside copy goes back before a staged one is looked at.
enum class Kind { Removed, Replaced, Staging };

struct Leftover {
  Kind kind;
  std::string id;
  pid_t pid;
  std::string name;
  // The probe's hold, kept while the leftover is settled: a writer that made the folder just
  // before its lock went in waits, then finds it gone and makes another.
  core::os::WriterLock hold = {};
};

// The leftover a folder name describes, or none when the name is no name of ours.
std::optional<Leftover> parse_leftover(std::string_view name) {
  static constexpr std::pair<std::string_view, Kind> prefixes[] = {
      {".removed-", Kind::Removed}, {".replaced-", Kind::Replaced}, {".staging-", Kind::Staging}};
  for (const auto& [prefix, kind] : prefixes) {
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    // The id holds dashes itself, so the numbers are counted from the end: pid, nanos (, counter).
    std::vector<std::string_view> numbers;
    for (int left = kind == Kind::Staging ? 3 : 2; left > 0; --left) {
      const auto dash = rest.rfind('-');
      if (dash == std::string_view::npos || !core::util::all_digits(rest.substr(dash + 1))) return std::nullopt;
      numbers.push_back(rest.substr(dash + 1));
      rest = rest.substr(0, dash);
    }
    const auto pid_text = numbers.back();
    long pid = 0;
    if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid).ec != std::errc() || pid <= 0 ||
        !manifest::is_kebab_id(rest))
      return std::nullopt;
    return Leftover{.kind = kind, .id = std::string(rest), .pid = static_cast<pid_t>(pid), .name = std::string(name)};
  }
  return std::nullopt;
}

// Told by the writer's lock on the folder; by its pid only where the folder keeps no locks.
bool still_runs(int folder, Leftover& leftover) {
  auto probe = core::os::probe_writer(folder, leftover.name.c_str(), leftover.pid);
  leftover.hold = std::move(probe.hold);
  return !probe.ended;
}

std::vector<Leftover> dead_leftovers(const std::filesystem::path& surfaces_dir) {
  std::vector<Leftover> found;
  const int fd = os().open(surfaces_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return found;
  DIR* listing = os().fdopendir(fd);
  if (listing == nullptr) {
    os().close(fd);
    return found;
  }
  while (const dirent* entry = os().readdir(listing))
    if (auto leftover = parse_leftover(entry->d_name); leftover && !still_runs(::dirfd(listing), *leftover))
      found.push_back(std::move(*leftover));
  os().closedir(listing);
  std::ranges::stable_sort(found, {}, &Leftover::kind);
  return found;
}

enum class Copy { Rows, Other, Unknown };

// Whether the copy in `folder` is the one the row was written for. Only a manifest that is
// missing, not a file, too large or not the row's says Other: a read that failed (EIO, EMFILE,
// EACCES) says nothing about the copy, and deleting on it could delete the only one.
Copy copy_in(const std::filesystem::path& folder, const SurfaceInstallRow& row) {
  std::string text;
  switch (files::read_file(folder / "surface.json", 1 << 20, text)) {
    case 0: break;
    case ENOENT: case ENOTDIR: case EISDIR: case EINVAL: case EFBIG: return Copy::Other;
    default: return Copy::Unknown;
  }
  auto parsed = manifest::parse_manifest(text, folder / "surface.json");
  return parsed && manifest::to_compact_json(normalized_manifest(folder, *parsed)) == row.manifest_json ? Copy::Rows
                                                                                                              : Copy::Other;
}

void rename_quietly(const std::filesystem::path& from, const std::filesystem::path& to) { os().rename(from.c_str(), to.c_str()); }

// What cannot be told now is left as it is, for a later sweep.
void settle(const core::store::Store& store, const std::filesystem::path& surfaces_dir, const Leftover& leftover) {
  const auto folder = surfaces_dir / leftover.name;
  const auto target = installed_folder(surfaces_dir, leftover.id);
  auto row = surface_install_get(store, leftover.id);
  if (!row) return;
  const bool installed = files::exists(target);
  switch (leftover.kind) {
    case Kind::Removed:
      // Set aside, but the row was never deleted: the removal did not happen.
      if (*row && !installed) return rename_quietly(folder, target);
      break;
    case Kind::Replaced:
      if (*row && !installed) return rename_quietly(folder, target);
      if (*row) {
        const Copy in_place = copy_in(target, **row);
        if (in_place == Copy::Unknown) return;
        // The new copy went in but its row was never written: the old copy and its row stay.
        if (in_place == Copy::Other) {
          const Copy aside = copy_in(folder, **row);
          if (aside == Copy::Unknown) return;
          if (aside == Copy::Rows) {
            if (files::remove_tree(target) == 0) rename_quietly(folder, target);
            return;
          }
        }
      }
      break;
    case Kind::Staging:
      // A first install writes its row before its copy goes in place.
      if (*row && !installed) {
        const Copy staged = copy_in(folder, **row);
        if (staged == Copy::Unknown) return;
        if (staged == Copy::Rows) return rename_quietly(folder, target);
      }
      break;
  }
  files::remove_tree(folder);
}

}  // namespace

std::string staging_name(std::string_view id) {
  return fmt::format(".staging-{}-{}-{}-{}", id, ::getpid(), now_nanos(), STAGING_COUNTER.fetch_add(1));
}

std::string replaced_name(std::string_view id) { return fmt::format(".replaced-{}-{}-{}", id, ::getpid(), now_nanos()); }

std::string removed_name(std::string_view id) { return fmt::format(".removed-{}-{}-{}", id, ::getpid(), now_nanos()); }

void sweep_leftovers(const core::store::Store& store, const std::filesystem::path& surfaces_dir) {
  for (const auto& leftover : dead_leftovers(surfaces_dir)) settle(store, surfaces_dir, leftover);
}

namespace {

// `take` answers none when the folder stayed held past the reader's bound.
std::optional<SurfacesLock> recover_with(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                         const std::function<std::optional<SurfacesLock>(SurfacesLock::Mode)>& take) {
  // The shared lock goes before the exclusive one is asked for: the sweep needs the folder alone.
  {
    auto shared = take(SurfacesLock::Mode::Shared);
    if (!shared || dead_leftovers(surfaces_dir).empty()) return shared;
  }
  {
    const auto alone = take(SurfacesLock::Mode::Exclusive);
    if (!alone) return std::nullopt;
    sweep_leftovers(store, surfaces_dir);
  }
  return take(SurfacesLock::Mode::Shared);
}

}  // namespace

SurfacesLock recover_for_reading(const core::store::Store& store, const std::filesystem::path& surfaces_dir) {
  return *recover_with(store, surfaces_dir, [&](SurfacesLock::Mode mode) { return SurfacesLock::take(surfaces_dir, mode); });
}

std::optional<SurfacesLock> recover_for_reading_within(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                       std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  return recover_with(store, surfaces_dir, [&](SurfacesLock::Mode mode) { return SurfacesLock::take_by(surfaces_dir, mode, deadline); });
}

}  // namespace surface::install
