/*
 * Reads text files from installed surfaces and creates new bundle folders, turning each refusal
 * into a message fit to show. surface_read goes from the id to the install row, then to a checked
 * relative path and a size-limited read, and accepts the content only as text.
 * surface_create_bundle leaves the store alone: it settles on a parent folder, has the bundle
 * written there and returns the arguments for installing it.
 */
#include "driver/surface_files.h"

#include "core/util/text.h"
#include "driver/surface_clone.h"
#include "driver/surfaces.h"
#include "surface/files/bundle_read.h"
#include "surface/files/folders.h"
#include "surface/install/bundle.h"
#include "surface/install/install_rows.h"
#include "surface/install/leftovers.h"

#include <fmt/format.h>

namespace driver::surface {

namespace {

namespace files = ::surface::files;

}  // namespace

std::expected<files::BundlePath, std::string> bundle_relative_path(std::string_view path) {
  const std::string_view t = core::util::trim(path);
  auto parsed = files::BundlePath::parse(t);
  if (parsed) return std::move(*parsed);
  switch (parsed.error()) {
    case files::BundlePathFault::Unnameable:
      return std::unexpected(fmt::format(
          "'{}' holds a NUL byte, which no file name can carry — a bundle path names a file below its root",
          files::quoted_with_nul(t)));
    case files::BundlePathFault::Empty: return std::unexpected(std::string("surface_read needs a path inside the bundle"));
    case files::BundlePathFault::Absolute:
      return std::unexpected(fmt::format("'{}' is absolute — a bundle path is relative to its root", core::util::quoted_path(t)));
    // Leaves falls out to the return after the switch, which also gives the function a result for
    // any value the cases do not name.
    case files::BundlePathFault::Leaves: break;
  }
  return std::unexpected(fmt::format("'{}' leaves the bundle; a bundle path has no '.' or '..'", core::util::quoted_path(t)));
}

std::optional<std::string> unnameable_folder(std::string_view folder) {
  // Searches the text before trimming, so a NUL at either end is found too.
  if (folder.find('\0') == std::string_view::npos) return std::nullopt;
  return fmt::format("'{}' holds a NUL byte, which no file name can carry — name the folder without it",
                     files::quoted_with_nul(core::util::trim(folder)));
}

std::expected<SurfaceFileView, std::string> surface_read(Services& services, const SurfaceReadRequest& request) {
  const std::string id(core::util::trim(request.surface_id));
  if (id.empty()) return std::unexpected(std::string("surface_read needs a surface id"));
  const auto surfaces_dir = default_surfaces_dir(services.paths);
  // Kept in a named variable so that whatever it holds lasts until the function returns, covering
  // both the row lookup and the file read. Testing it inside an if statement, as
  // surface_backend_call does, would let it go before the read.
  const auto recovered = hold_for_reading(services, surfaces_dir);
  if (!recovered) return std::unexpected(recovered.error());
  auto row = ::surface::install::surface_install_get(services.store, id);
  if (!row) return std::unexpected(row.error().text());
  // Two layers of result: the outer one fails when the lookup fails, and an empty inner one means
  // that no surface has this id.
  if (!*row) return std::unexpected(fmt::format("no surface '{}' is installed on this machine", core::util::excerpt(id)));
  auto rel = bundle_relative_path(request.path);
  if (!rel) return std::unexpected(rel.error());

  const auto folder = ::surface::install::installed_folder(surfaces_dir, id);
  // Messages quote the path as typed, spaces included, while a successful view shows the parsed
  // path: " a.txt" is quoted with its space but returned as "a.txt".
  const std::string& shown = request.path;
  auto content = files::read_in_bundle(folder, *rel, READABLE_LIMIT);
  if (!content) {
    using Stage = files::BundleReadError::Stage;
    const auto& error = content.error();
    switch (error.stage) {
      case Stage::Open:
        return std::unexpected(fmt::format("'{}' is not a file in surface '{}' ({}): {}", shown, id,
                                           files::path_text(rel->below(folder)), error.reason));
      case Stage::NotAFile: return std::unexpected(fmt::format("'{}' is a folder, not a file", shown));
      case Stage::TooLarge:
        return std::unexpected(
            fmt::format("'{}' is {} bytes — the readable limit is {}", shown, error.size, READABLE_LIMIT));
      case Stage::Read: break;
    }
    return std::unexpected(fmt::format("'{}' could not be read: {}", shown, error.reason));
  }
  // This test has to stand beside the UTF-8 one, because a zero byte is valid UTF-8 and would pass
  // there.
  if (content->find('\0') != std::string::npos)
    return std::unexpected(fmt::format("'{}' is a binary file; surface_read reads text only", shown));
  if (!core::util::is_valid_utf8(*content))
    return std::unexpected(fmt::format("'{}' is not UTF-8 text; surface_read reads text only", shown));
  // Braced initialisers are evaluated in order, so the size is read before the text is moved out.
  // Putting text ahead of bytes would count a moved-from string.
  return SurfaceFileView{.surface_id = id, .path = files::path_text(rel->text()), .bytes = content->size(),
                         .text = std::move(*content)};
}

std::expected<core::json::Sorted, std::string> surface_create_bundle(Services&, const SurfaceCreateRequest& request) {
  if (request.parent)
    if (auto refusal = unnameable_folder(*request.parent)) return std::unexpected(std::move(*refusal));
  std::filesystem::path parent;
  // A missing parent and a blank one both come out as none here, and so both lead to the default
  // root below.
  const auto given = core::util::trimmed_or_none(request.parent);
  if (given) {
    // The answer's paths are handed on (to surface_install, to the human), so they must not
    // depend on the working folder of this process.
    std::error_code unreadable;
    parent = std::filesystem::absolute(*given, unreadable);
    // On an error std::filesystem::absolute returns an empty path, so the given text is used
    // instead. Normally "work" typed in /home/u becomes /home/u/work.
    if (unreadable) parent = *given;
  } else {
    // HOME matters only on this branch; a request with its own parent works without it being
    // looked up here.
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
