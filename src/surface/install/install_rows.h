// Rows of the table surface_install: one installed surface, where its copy lies, the manifest it
// was installed with and where it came from. The installation is the only writer.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"
#include "core/store/store.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::install {

struct Origin {
  enum class Kind { Local, Git };

  Kind kind = Kind::Local;
  std::filesystem::path path = {};          // Local: the folder it was installed from
  std::string repo = {};                    // Git: the lower-case owner/name key
  std::filesystem::path workbench = {};     // Git: the clone's root folder
  std::optional<std::string> commit = {};   // Git: HEAD at install time, when known
  bool dirty = false;                       // Git: uncommitted changes at install time

  static Origin local(std::filesystem::path path);
  static Origin git(std::string repo, std::filesystem::path workbench, std::optional<std::string> commit, bool dirty);

  // One line for messages and views: "the folder {path}", or the repository's web address with
  // its commit, workbench and dirty remark.
  std::string describe() const;
};

struct SurfaceInstallRow {
  std::string surface_id = {};
  std::string name = {};
  std::string version = {};
  std::string install_dir = {};
  std::string manifest_json = {};  // the normalized manifest, compact
  std::int64_t installed_at = 0;   // seconds since 1970
  Origin origin = {};
};

// The folder an installed surface's copy lies in: `surfaces_dir` joined with the id. The row's
// `install_dir` records where it went, but every reader asks this, so they all agree.
std::filesystem::path installed_folder(const std::filesystem::path& surfaces_dir, std::string_view surface_id);

// A path as stored and shown: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The origin of the five origin columns, or the refusal of a row this build never writes.
std::expected<Origin, std::string> origin_from_columns(std::string_view origin_kind, std::string_view origin_ref,
                                                       const std::optional<std::string>& commit_sha,
                                                       const std::optional<std::string>& workbench_dir, bool dirty);

// Reads the eleven columns in table order; an unreadable origin fails as the conversion of column 6.
std::expected<SurfaceInstallRow, std::string> row_from_sql(const core::sqlite::Statement& statement);

// The row whose id equals `surface_id` exactly, or none. "surface registry read failed: {e}".
core::Result<std::optional<SurfaceInstallRow>> surface_install_get(const core::store::Store& store, std::string_view surface_id);

// One upsert of all eleven columns by surface_id. "surface registry write failed: {e}".
core::Result<void> surface_install_put(const core::store::Store& store, const SurfaceInstallRow& row);

// Every row by name without ASCII case, then by id; one bad row fails the whole list.
core::Result<std::vector<SurfaceInstallRow>> surface_install_list(const core::store::Store& store);

// Whether a row was deleted. "surface registry delete failed: {e}".
core::Result<bool> surface_install_delete(const core::store::Store& store, std::string_view surface_id);

}  // namespace surface::install
