// The bundle walk goes through descriptors: each folder is opened below its parent without
// following links, and entries are only ever listed or stat'ed, so a FIFO or device is
// reported, never opened. A file keeps its native name and what the walk saw of it for the
// copy; its text path is only for lists and rules.
#include "surface/install/bundle.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "surface/install/error_at.h"
#include "surface/install/file_tree.h"
#include "surface/install/package_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace surface::install::bundle {
namespace {

using core::os::os;

std::string io_text(int code) { return files::error_text(code); }

struct Walk {
  const std::filesystem::path& root;
  std::size_t max_files;
  std::uint64_t max_bytes;
  std::vector<BundleFile>& files;
  std::uint64_t& total;
};

// Would the slash-read text leave the folder? On Linux "..\x" is one plain name.
bool leaves_when_slashed(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const auto segment = text.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return true;
    start = slash + 1;
  }
  return false;
}

struct Entry {
  std::string name;
  unsigned char type;  // readdir's DT_*; DT_UNKNOWN where the file system does not say
};

// The path a message names for `relative` below the root. Built only for a message: a path
// object splits itself into its names, so one per folder would cost a deep bundle its depth
// squared.
std::filesystem::path shown_at(const Walk& walk, const std::string& relative) {
  return relative.empty() ? walk.root : walk.root / relative;
}

// The folder's entries in byte order of names; the listing stays open for the caller's entries.
core::Result<std::vector<Entry>> sorted_entries(const Walk& walk, DIR* listing, const std::string& relative) {
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* entry = os().readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  if (errno) return std::unexpected(at(shown_at(walk, relative), "cannot read this folder: " + io_text(errno)));
  // std::string compares bytes as unsigned char.
  std::ranges::sort(entries, [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// `native` is the file's own path below the root, its names joined by '/'.
core::Result<void> add_file(Walk& walk, std::string native, const struct stat& info) {
  std::string text = core::util::lossy_utf8(native);
  // Real names are never empty, "." or "..": only a backslash inside one can make them so.
  if (text.find('\\') != std::string::npos) {
    std::ranges::replace(text, '\\', '/');
    if (leaves_when_slashed(text))
      return std::unexpected(at(walk.root / native, fmt::format("bundle file '{}' would leave the bundle once its backslashes "
                                                                "are read as slashes — rename it; a surface bundle is plain names",
                                                                text)));
  }
  if (walk.files.size() >= walk.max_files)
    return std::unexpected(at(walk.root, fmt::format("bundle has more than {} files — that is not a surface bundle", walk.max_files)));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  walk.total += size;
  if (walk.total > walk.max_bytes)
    return std::unexpected(at(walk.root, fmt::format("bundle is larger than {} bytes — that is not a surface bundle", walk.max_bytes)));
  walk.files.push_back({.path = std::move(text), .size = size, .native = std::filesystem::path(std::move(native)),
                        .seen = {.device = static_cast<std::uint64_t>(info.st_dev), .inode = static_cast<std::uint64_t>(info.st_ino)}});
  return {};
}

core::Result<void> walk_listing(Walk& walk, DIR* listing, const std::string& relative);

// Takes `fd`, the open folder at `relative`, and walks it.
core::Result<void> walk_fd(Walk& walk, int fd, const std::string& relative) {
  if (fd < 0) return std::unexpected(at(shown_at(walk, relative), "cannot read this folder: " + io_text(errno)));
  DIR* listing = os().fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    os().close(fd);
    return std::unexpected(at(shown_at(walk, relative), "cannot read this folder: " + io_text(error)));
  }
  auto walked = walk_listing(walk, listing, relative);
  os().closedir(listing);
  return walked;
}

// Walks the folder `name` below the open folder `parent`, never through a link. A folder whose
// path below the root is longer than a path may be can never be copied by its path, and walking
// further down it would only spend the stack, one frame a level, until the program falls over.
core::Result<void> walk_child(Walk& walk, int parent, const char* name, const std::string& native) {
  if (native.size() >= PATH_MAX) return std::unexpected(at(walk.root / native, "cannot read this folder: " + io_text(ENAMETOOLONG)));
  return walk_fd(walk, os().openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0), native);
}

core::Result<void> refuse_kind(const Walk& walk, const std::string& native, bool link) {
  if (link)
    return std::unexpected(at(walk.root / native, "bundle contains a symlink — a surface bundle is plain files and folders, "
                                                  "because a link can point anywhere Vellumo would then copy"));
  return std::unexpected(at(walk.root / native, "bundle contains something that is not a regular file"));
}

// `listing` is the open folder at `relative` below the root (its names joined by '/', empty for
// the root itself). readdir's types spare a stat for folders, links and special files; a regular
// file is stat'ed for its size. Full paths are only built for messages.
core::Result<void> walk_listing(Walk& walk, DIR* listing, const std::string& relative) {
  const int fd = dirfd(listing);
  auto entries = sorted_entries(walk, listing, relative);
  if (!entries) return std::unexpected(std::move(entries).error());
  for (auto& entry : *entries) {
    std::string native = relative.empty() ? std::move(entry.name) : relative + '/' + entry.name;
    const char* own_name = native.c_str() + (relative.empty() ? 0 : relative.size() + 1);
    if (entry.type == DT_DIR) {
      auto walked = walk_child(walk, fd, own_name, native);
      if (!walked) return walked;
      continue;
    }
    if (entry.type == DT_LNK) return refuse_kind(walk, native, true);
    if (entry.type != DT_REG && entry.type != DT_UNKNOWN) return refuse_kind(walk, native, false);
    struct stat info {};
    if (os().fstatat(fd, own_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(at(walk.root / native, "cannot stat this entry: " + io_text(errno)));
    if (S_ISREG(info.st_mode)) {
      auto added = add_file(walk, std::move(native), info);
      if (!added) return added;
    } else if (S_ISDIR(info.st_mode)) {
      auto walked = walk_child(walk, fd, own_name, native);
      if (!walked) return walked;
    } else {
      return refuse_kind(walk, native, S_ISLNK(info.st_mode));
    }
  }
  return {};
}

core::Result<void> walk_from(Walk& walk, const std::filesystem::path& folder) {
  if (folder.native().find('\0') != std::string::npos)
    return std::unexpected(at(folder, "cannot read this folder: " + io_text(files::PATH_HAS_NUL)));
  std::filesystem::path relative = folder.lexically_relative(walk.root);
  if (relative == ".") relative.clear();
  if (relative.empty() && folder != walk.root) return std::unexpected(at(folder, "bundle walk left the bundle root"));
  if (!relative.empty() && *relative.begin() == "..") return std::unexpected(at(folder, "bundle walk left the bundle root"));
  return walk_fd(walk, os().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), relative.native());
}

core::Result<manifest::SurfaceManifest> read_manifest(const std::filesystem::path& root, std::uint64_t max_bytes) {
  const auto path = root / "surface.json";
  std::string text;
  // A manifest larger than the whole bundle may be is refused before it is read into memory.
  const int error = files::read_file(path, static_cast<std::size_t>(max_bytes), text);
  if (error == EFBIG)
    return std::unexpected(at(root, fmt::format("bundle is larger than {} bytes — that is not a surface bundle", max_bytes)));
  if (error) return std::unexpected(at(path, "no readable surface.json in this folder: " + io_text(error)));
  if (!core::util::is_valid_utf8(text))
    return std::unexpected(at(path, "no readable surface.json in this folder: stream did not contain valid UTF-8"));
  return manifest::parse_manifest(text, path);
}

bool is_plain_file(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  struct stat info {};
  return os().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

core::Result<void> collect_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                                 std::size_t max_files, std::uint64_t max_bytes, std::vector<BundleFile>& files,
                                 std::uint64_t& total) {
  Walk walk{root, max_files, max_bytes, files, total};
  return walk_from(walk, folder);
}

core::Result<ReadBundle> read_bundle_with(const std::filesystem::path& root, std::size_t max_files, std::uint64_t max_bytes) {
  auto manifest = read_manifest(root, max_bytes);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  const auto entry = root / std::string(core::util::trim(manifest->entry));
  if (!is_plain_file(entry))
    return std::unexpected(at(entry, fmt::format("entry '{}' is not a file in this bundle — the manifest promises a page that "
                                                 "is not there",
                                                 manifest->entry)));
  ReadBundle bundle{.manifest = std::move(*manifest)};
  std::uint64_t total = 0;
  auto walked = collect_files(root, root, max_files, max_bytes, bundle.files, total);
  if (!walked) return std::unexpected(std::move(walked).error());
  // The names as the disk holds them: two names whose text is the same only because a byte that
  // is not UTF-8 reads as U+FFFD are refused for that, not as differing by case.
  std::vector<BundleEntry> entries;
  entries.reserve(bundle.files.size());
  for (const auto& file : bundle.files) {
    std::string path = file.native.native();
    std::ranges::replace(path, '\\', '/');
    entries.push_back({.path = std::move(path), .size = file.size});
  }
  auto distinct = check_case_collisions(root / "surface.json", entries);
  if (!distinct) return std::unexpected(std::move(distinct).error());
  return bundle;
}

}  // namespace surface::install::bundle
