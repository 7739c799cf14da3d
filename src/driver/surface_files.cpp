#include "driver/surface_files.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "driver/surface_clone.h"
#include "driver/surfaces.h"
#include "surface/files/folders.h"
#include "surface/install/bundle.h"
#include "surface/install/install_rows.h"
#include "surface/process/fd.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

namespace driver::surface {

namespace {

// At most `limit` bytes; the system's text on failure.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& file, std::uint64_t limit) {
  // O_NONBLOCK: a FIFO put in place after the check must not hang the call.
  ::surface::process::Fd fd(core::os::os().open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!fd.is_open()) return std::unexpected(core::os::error_text(errno));
  std::string content;
  char buffer[8192];
  while (content.size() < limit) {
    const ssize_t got = core::os::os().read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::os::error_text(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  if (content.size() > limit) content.resize(limit);
  return content;
}

}  // namespace

std::expected<std::filesystem::path, std::string> bundle_relative_path(std::string_view path) {
  const std::string_view t = util::trim(path);
  if (t.empty()) return std::unexpected(std::string("surface_read needs a path inside the bundle"));
  if (t.front() == '/') return std::unexpected(fmt::format("'{}' is absolute — a bundle path is relative to its root", t));
  bool first = true;
  for (std::size_t start = 0; start <= t.size();) {
    std::size_t end = t.find('/', start);
    if (end == std::string_view::npos) end = t.size();
    const std::string_view component = t.substr(start, end - start);
    // Empty pieces are doubled or trailing separators; "." after the first component is dropped.
    if (component == ".." || (component == "." && first))
      return std::unexpected(fmt::format("'{}' leaves the bundle; a bundle path has no '.' or '..'", t));
    if (!component.empty()) first = false;
    start = end + 1;
  }
  return std::filesystem::path(std::string(t));
}

std::expected<SurfaceFileView, std::string> surface_read(Services& services, const SurfaceReadRequest& request) {
  const std::string id(util::trim(request.surface_id));
  if (id.empty()) return std::unexpected(std::string("surface_read needs a surface id"));
  auto row = ::surface::install::surface_install_get(services.store, id);
  if (!row) return std::unexpected(row.error().text());
  if (!*row) return std::unexpected(fmt::format("no surface '{}' is installed on this machine", id));
  auto rel = bundle_relative_path(request.path);
  if (!rel) return std::unexpected(rel.error());

  const auto file = default_surfaces_dir(services.paths) / id / *rel;
  const std::string& shown = request.path;
  struct stat info {};
  if (core::os::os().stat(file.c_str(), &info) != 0)
    return std::unexpected(fmt::format("'{}' is not a file in surface '{}' ({}): {}", shown, id,
                                       ::surface::files::path_text(file), core::os::error_text(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("'{}' is a folder, not a file", shown));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > READABLE_LIMIT)
    return std::unexpected(fmt::format("'{}' is {} bytes — the readable limit is {}", shown, size, READABLE_LIMIT));
  auto content = read_bounded(file, READABLE_LIMIT);
  if (!content) return std::unexpected(fmt::format("'{}' could not be read: {}", shown, content.error()));
  if (content->find('\0') != std::string::npos)
    return std::unexpected(fmt::format("'{}' is a binary file; surface_read reads text only", shown));
  if (!util::is_valid_utf8(*content))
    return std::unexpected(fmt::format("'{}' is not UTF-8 text; surface_read reads text only", shown));
  return SurfaceFileView{.surface_id = id, .path = ::surface::files::path_text(*rel), .bytes = size,
                         .text = std::move(*content)};
}

std::expected<core::json::Sorted, std::string> surface_create_bundle(Services&, const SurfaceCreateRequest& request) {
  std::filesystem::path parent;
  const auto given = util::trimmed_or_none(request.parent);
  if (given) {
    // The answer's paths are handed on (to surface_install, to the human), so they must not
    // depend on the working folder of this process.
    std::error_code unreadable;
    parent = std::filesystem::absolute(*given, unreadable);
    if (unreadable) parent = *given;
  } else {
    auto root = default_surface_scaffold_dir(request.env);
    if (!root) return std::unexpected(root.error());
    parent = *root;
  }
  auto created = ::surface::install::bundle::create_bundle(
      parent, request.id, request.name ? std::optional<std::string_view>(*request.name) : std::nullopt);
  if (!created) return std::unexpected(created.error().text());
  const std::string folder = ::surface::files::path_text(created->folder);
  return core::json::Sorted{{"bundle_root", folder},
                            {"entry", created->manifest.entry},
                            {"install_with", {{"arguments", {{"bundle", folder}}}, {"tool", "surface_install"}}},
                            {"name", created->manifest.name},
                            {"surface_id", created->manifest.id}};
}

}  // namespace driver::surface
