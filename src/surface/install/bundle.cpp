// The bundle walk goes through descriptors: each folder is opened below its parent without
// following links, and entries are only ever stat'ed, so a FIFO or device is reported, never
// opened. A file keeps its native name for the copy; its text path is only for lists and rules.
#include "surface/install/bundle.h"

#include "core/os/os_calls.h"
#include "core/util/utf8.h"
#include "core/util/text.h"
#include "surface/install/file_tree.h"
#include "surface/install/package_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace surface::install::bundle {
namespace {

using core::os::os;

core::CoreError at(const std::filesystem::path& path, std::string message) {
  return core::CoreError::surface(path, std::move(message));
}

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

core::Result<std::vector<std::string>> sorted_names(int fd, const std::filesystem::path& folder) {
  DIR* listing = os().fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    os().close(fd);
    return std::unexpected(at(folder, "cannot read this folder: " + io_text(error)));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = os().readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  os().closedir(listing);
  if (error) return std::unexpected(at(folder, "cannot read this folder: " + io_text(error)));
  std::ranges::sort(names);  // std::string compares bytes as unsigned char
  return names;
}

// `native` is the file's own path below the root, its names joined by '/'.
core::Result<void> add_file(Walk& walk, std::string native, std::uint64_t size) {
  std::string text = util::lossy_utf8(native);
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
  walk.total += size;
  if (walk.total > walk.max_bytes)
    return std::unexpected(at(walk.root, fmt::format("bundle is larger than {} bytes — that is not a surface bundle", walk.max_bytes)));
  walk.files.push_back({.path = std::move(text), .size = size, .native = std::filesystem::path(std::move(native))});
  return {};
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) os().close(fd);
  }
};

// `fd` is the open folder at `relative` below the root (its names joined by '/', empty for
// the root itself); the caller keeps and closes it. Full paths are only built for messages.
core::Result<void> walk_folder(Walk& walk, int fd, const std::string& relative) {
  const auto folder = relative.empty() ? walk.root : walk.root / relative;
  // A second descriptor for the listing, which fdopendir takes over; `fd` stays for the entries.
  const int listing = os().openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing < 0) return std::unexpected(at(folder, "cannot read this folder: " + io_text(errno)));
  auto names = sorted_names(listing, folder);
  if (!names) return std::unexpected(std::move(names).error());
  for (auto& name : *names) {
    std::string native = relative.empty() ? std::move(name) : relative + '/' + name;
    const char* own_name = native.c_str() + (relative.empty() ? 0 : relative.size() + 1);
    struct stat info {};
    if (os().fstatat(fd, own_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(at(walk.root / native, "cannot stat this entry: " + io_text(errno)));
    if (S_ISREG(info.st_mode)) {
      auto added = add_file(walk, std::move(native), static_cast<std::uint64_t>(info.st_size));
      if (!added) return added;
    } else if (S_ISDIR(info.st_mode)) {
      Descriptor child{os().openat(fd, own_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0)};
      if (child.fd < 0) return std::unexpected(at(walk.root / native, "cannot read this folder: " + io_text(errno)));
      auto walked = walk_folder(walk, child.fd, native);
      if (!walked) return walked;
    } else if (S_ISLNK(info.st_mode)) {
      return std::unexpected(at(walk.root / native, "bundle contains a symlink — a surface bundle is plain files and folders, "
                                                    "because a link can point anywhere Vellumo would then copy"));
    } else {
      return std::unexpected(at(walk.root / native, "bundle contains something that is not a regular file"));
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
  Descriptor fd{os().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
  if (fd.fd < 0) return std::unexpected(at(folder, "cannot read this folder: " + io_text(errno)));
  return walk_folder(walk, fd.fd, relative.native());
}

core::Result<manifest::SurfaceManifest> read_manifest(const std::filesystem::path& root, std::uint64_t max_bytes) {
  const auto path = root / "surface.json";
  std::string text;
  // A manifest larger than the whole bundle may be is refused before it is read into memory.
  const int error = files::read_file(path, static_cast<std::size_t>(max_bytes), text);
  if (error == EFBIG)
    return std::unexpected(at(root, fmt::format("bundle is larger than {} bytes — that is not a surface bundle", max_bytes)));
  if (error) return std::unexpected(at(path, "no readable surface.json in this folder: " + io_text(error)));
  if (!util::is_valid_utf8(text))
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
  const auto entry = root / std::string(util::trim(manifest->entry));
  if (!is_plain_file(entry))
    return std::unexpected(at(entry, fmt::format("entry '{}' is not a file in this bundle — the manifest promises a page that "
                                                 "is not there",
                                                 manifest->entry)));
  ReadBundle bundle{.manifest = std::move(*manifest)};
  std::uint64_t total = 0;
  auto walked = collect_files(root, root, max_files, max_bytes, bundle.files, total);
  if (!walked) return std::unexpected(std::move(walked).error());
  std::vector<package::BundleEntry> entries;
  entries.reserve(bundle.files.size());
  for (const auto& file : bundle.files) entries.push_back({.path = file.path, .size = file.size});
  auto distinct = package::check_case_collisions(root / "surface.json", entries);
  if (!distinct) return std::unexpected(std::move(distinct).error());
  return bundle;
}

}  // namespace surface::install::bundle
