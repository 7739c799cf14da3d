/*
 * Stores installed surfaces as rows of surface_install and turns those rows back into values. One
 * column list fixes the order that both directions depend on: row_from_sql reads by position in
 * it, and the upsert binds its values in the same order. An origin is flattened into five columns
 * on the way in and rebuilt by origin_from_columns on the way out, which refuses combinations that
 * make no sense. The store functions take a connection, prepare, bind where needed and step, and a
 * failed prepare or step becomes an error that carries the store's path.
 */
#include "surface/install/install_rows.h"

#include "core/util/text.h"
#include "core/util/utf8.h"
#include "surface/repo/address.h"

#include <fmt/format.h>

namespace surface::install {
namespace {

// The order is a contract. Reads count columns from 0 and parameters count from 1, so origin_kind
// is column 6 in row_from_sql and ?7 in the upsert. A name added in the middle shifts every later
// number in both places.
constexpr std::string_view COLUMNS =
    "surface_id, name, version, install_dir, manifest_json, installed_at, origin_kind, origin_ref, commit_sha, "
    "workbench_dir, workbench_dirty";

core::CoreError failed(const core::store::Store& store, std::string_view what, std::string_view error) {
  // With "read" and "disk I/O error" this gives "surface registry read failed: disk I/O error".
  return core::CoreError::surface(store.path(), fmt::format("surface registry {} failed: {}", what, error));
}

// Read on every backend call: formatted once, so the kept statement is found without building its text.
const std::string& select_one_sql() {
  // The language guarantees a single initialisation even when threads race here, and the returned
  // reference stays valid until the program exits.
  static const std::string sql = fmt::format("SELECT {} FROM surface_install WHERE surface_id = ?1", COLUMNS);
  return sql;
}

// NULL, an empty text and one that trims to nothing count alike.
bool blank(const std::optional<std::string>& text) { return !text || core::util::trim(*text).empty(); }

}  // namespace

Origin Origin::local(std::filesystem::path path) { return {.kind = Kind::Local, .path = std::move(path)}; }

// The clone's root goes into workbench and path stays empty, so code that wants the folder must
// look at kind first, as surface_install_put does.
Origin Origin::git(std::string repo, std::filesystem::path workbench, std::optional<std::string> commit, bool dirty) {
  return {.kind = Kind::Git, .repo = std::move(repo), .workbench = std::move(workbench), .commit = std::move(commit), .dirty = dirty};
}

// The id has to be a relative name: joining an absolute path would drop surfaces_dir altogether.
std::filesystem::path installed_folder(const std::filesystem::path& surfaces_dir, std::string_view surface_id) {
  return surfaces_dir / surface_id;
}

// The replacement cannot be undone, so a folder name with bad bytes does not come back from the
// store as the same path.
std::string path_text(const std::filesystem::path& path) { return core::util::lossy_utf8(path.native()); }

std::string Origin::describe() const {
  if (kind == Kind::Local) return "the folder " + path_text(path);
  // The root and the repo are joined with nothing between them, so the root must bring its own
  // slash. A dirty clone without a known commit ends in " at an unknown commit (workbench /w, with
  // uncommitted changes in the workbench)".
  return fmt::format("{}{}{} (workbench {}{})", repo::GITHUB_WEB_ROOT, repo,
                     commit ? " at commit " + *commit : std::string(" at an unknown commit"), path_text(workbench),
                     dirty ? ", with uncommitted changes in the workbench" : "");
}

std::expected<Origin, std::string> origin_from_columns(std::string_view origin_kind, std::string_view origin_ref,
                                                       const std::optional<std::string>& commit_sha,
                                                       const std::optional<std::string>& workbench_dir, bool dirty) {
  // Local rows are written with the folder in workbench_dir and an empty origin_ref; origin_ref is
  // the fallback when workbench_dir is blank. Commit and dirty flag are ignored here.
  if (origin_kind == "local")
    return Origin::local(blank(workbench_dir) ? std::filesystem::path(origin_ref) : std::filesystem::path(*workbench_dir));
  if (origin_kind != "git") return std::unexpected(fmt::format("'{}' is not an origin this build writes", origin_kind));
  // Repo and workbench are required for git, while a missing commit is accepted because HEAD may
  // have been unknown at install time. Trimming serves the test alone; the value is kept as
  // stored.
  if (core::util::trim(origin_ref).empty()) return std::unexpected(std::string("a git origin without a repo is not a row this build writes"));
  if (blank(workbench_dir))
    return std::unexpected(std::string("a git origin without a workbench folder is not a row this build writes"));
  return Origin::git(std::string(origin_ref), *workbench_dir, commit_sha, dirty);
}

std::expected<SurfaceInstallRow, std::string> row_from_sql(const core::sqlite::Statement& statement) {
  // Any non-zero number in column 10 reads as dirty.
  auto origin = origin_from_columns(statement.column_text(6), statement.column_text(7), statement.column_optional_text(8),
                                    statement.column_optional_text(9), statement.column_int64(10) != 0);
  if (!origin) return std::unexpected(fmt::format("Conversion error from type Text at index: 6, {}", origin.error()));
  return SurfaceInstallRow{
      .surface_id = statement.column_text(0),
      .name = statement.column_text(1),
      .version = statement.column_text(2),
      .install_dir = statement.column_text(3),
      .manifest_json = statement.column_text(4),
      .installed_at = statement.column_int64(5),
      .origin = std::move(*origin),
  };
}

core::Result<std::optional<SurfaceInstallRow>> surface_install_get(const core::store::Store& store, std::string_view surface_id) {
  // Declared before the statement, so the statement is destroyed first, while its connection is
  // still held.
  auto conn = store.conn();
  auto statement = conn->prepare(select_one_sql());
  if (!statement) return std::unexpected(failed(store, "read", statement.error().text()));
  statement->bind(1, surface_id);
  auto stepped = statement->step();
  if (!stepped) return std::unexpected(failed(store, "read", stepped.error().text()));
  // No matching row is a success with an empty value, which callers must tell apart from an error.
  if (!*stepped) return std::nullopt;
  // The columns belong to the row the statement stands on, so they are converted before any
  // further step.
  auto row = row_from_sql(*statement);
  if (!row) return std::unexpected(failed(store, "read", row.error()));
  return std::move(*row);
}

core::Result<void> surface_install_put(const core::store::Store& store, const SurfaceInstallRow& row) {
  // A conflict updates the existing row in place, where "excluded" names the values this insert
  // brought. A new column needs four edits that agree: COLUMNS, the placeholders, the SET list and
  // the binds.
  const std::string sql = fmt::format(
      "INSERT INTO surface_install ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT (surface_id) DO UPDATE SET name = excluded.name, version = excluded.version, "
      "install_dir = excluded.install_dir, manifest_json = excluded.manifest_json, installed_at = excluded.installed_at, "
      "origin_kind = excluded.origin_kind, origin_ref = excluded.origin_ref, commit_sha = excluded.commit_sha, "
      "workbench_dir = excluded.workbench_dir, workbench_dirty = excluded.workbench_dirty",
      COLUMNS);
  const bool git = row.origin.kind == Origin::Kind::Git;
  auto conn = store.conn();
  auto statement = conn->prepare(sql);
  if (!statement) return std::unexpected(failed(store, "write", statement.error().text()));
  // Fields of the other kind are never written, even if set. A local origin at /home/u/kit is
  // stored as 'local', an empty origin_ref, no commit, '/home/u/kit' and 0, which
  // origin_from_columns reads back as the same folder.
  statement->bind(1, row.surface_id)
      .bind(2, row.name)
      .bind(3, row.version)
      .bind(4, row.install_dir)
      .bind(5, row.manifest_json)
      .bind(6, row.installed_at)
      .bind(7, git ? "git" : "local")
      .bind(8, git ? row.origin.repo : std::string())
      .bind(9, git ? row.origin.commit : std::nullopt)
      .bind(10, path_text(git ? row.origin.workbench : row.origin.path))
      .bind(11, git && row.origin.dirty);
  auto done = statement->run();
  if (!done) return std::unexpected(failed(store, "write", done.error().text()));
  return {};
}

core::Result<std::vector<SurfaceInstallRow>> surface_install_list(const core::store::Store& store) {
  auto conn = store.conn();
  auto statement =
      conn->prepare(fmt::format("SELECT {} FROM surface_install ORDER BY name COLLATE NOCASE, surface_id", COLUMNS));
  if (!statement) return std::unexpected(failed(store, "list", statement.error().text()));
  std::vector<SurfaceInstallRow> rows;
  // The loop ends only by returning: with the rows once the statement has no more, or with an
  // error that drops those gathered so far.
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(failed(store, "row", stepped.error().text()));
    if (!*stepped) return rows;
    auto row = row_from_sql(*statement);
    if (!row) return std::unexpected(failed(store, "row", row.error()));
    rows.push_back(std::move(*row));
  }
}

core::Result<bool> surface_install_delete(const core::store::Store& store, std::string_view surface_id) {
  auto conn = store.conn();
  auto statement = conn->prepare("DELETE FROM surface_install WHERE surface_id = ?1");
  if (!statement) return std::unexpected(failed(store, "delete", statement.error().text()));
  statement->bind(1, surface_id);
  auto done = statement->run();
  if (!done) return std::unexpected(failed(store, "delete", done.error().text()));
  // The count is that of the connection's latest change, so it is read while the connection is
  // still held. An unknown id gives false, not an error.
  return conn->changes() > 0;
}

}  // namespace surface::install
