/*
 * Stores palettes and the choice of the active one, reading and writing through the store's locked
 * connection. A save normalises the id, checks the name, merges the colours in one transaction and
 * then reads the row back. Other operations combine separate reads and writes, so a row can change
 * between their steps, and they rely on the tables' constraints or a final check for that.
 * Failures pass through palette_err, and an absent row is an empty optional until an operation
 * decides that it is an error.
 */
#include "core/colour_palette/palette_store.h"

#include "core/json/parse.h"
#include "core/json/view_json.h"
#include "core/colour_palette/builtin.h"
#include "core/colour_palette/validate.h"
#include "core/sqlite/query.h"
#include "core/util/expected.h"
#include "core/util/text.h"

namespace core::colour_palette {

PaletteRow store::row_from_sql(const sqlite::Statement& statement) {
  // Text that does not parse becomes null tokens instead of an error, so one damaged row does not
  // make the whole list fail.
  auto tokens = core::json::parse(statement.column_text(2));
  return PaletteRow{
      .palette_id = statement.column_text(0),
      .name = statement.column_text(1),
      .tokens = tokens ? std::move(*tokens) : nlohmann::json(nullptr),
      .builtin = statement.column_int64(3) == 1,
      .created_at = statement.column_int64(4),
      .updated_at = statement.column_int64(5),
  };
}

CoreError store::palette_err(const core::store::Store& store, std::string message) {
  return store.error(std::move(message));
}

}  // namespace core::colour_palette

namespace core::colour_palette {
namespace {

using colour_palette::PaletteRow;
using colour_palette::store::palette_err;

// row_from_sql reads these columns by position, so a change of order or number here must be made
// there too.
constexpr std::string_view SELECT_PALETTE =
    "SELECT palette_id, name, tokens_json, builtin, created_at, updated_at FROM palette";
constexpr std::size_t PALETTE_NAME_MAX_CHARS = 80;

// Adds no separator of its own: what must already end in ": ".
CoreError palette_failed(const core::store::Store& store, std::string_view what, const sqlite::SqliteError& error) {
  return palette_err(store, std::string(what) + error.text());
}

// The normalised id holds only a-z, 0-9, '-', '.' and '_', so what is left to test is its length
// and its first character (which also rules out "." and "..").
bool is_usable_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && ((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= '0' && id[0] <= '9'));
}

// Length is tested after trimming, so surrounding white space does not count; 80 characters pass
// and 81 are refused.
Result<std::string> checked_name(const core::store::Store& store, std::string_view raw_name) {
  std::string name(core::util::trim(raw_name));
  if (name.empty())
    return std::unexpected(palette_err(store, "a palette needs a name — the settings screen shows it as the title"));
  if (core::util::utf8_length(name) > PALETTE_NAME_MAX_CHARS)
    return std::unexpected(
        palette_err(store, "a palette name must be at most " + std::to_string(PALETTE_NAME_MAX_CHARS) + " characters"));
  return name;
}

// The existence read, the merge and the upsert form one write transaction begun with BEGIN
// IMMEDIATE, so the colours merged are those of the row being replaced even while another thread
// or the other program saves the same palette; the lock is held for that transaction only.
Result<void> write_merged(const core::store::Store& store, const std::string& id, const std::string& name,
                          const nlohmann::json& patch, std::int64_t now) {
  // Held until the function returns. palette_get below calls store.conn() again meanwhile, so
  // nested calls on one thread have to work.
  auto guard = store.conn();
  auto transaction = sqlite::Transaction::begin(*guard);
  if (!transaction) return std::unexpected(palette_failed(store, "palette save failed: ", transaction.error()));

  auto existing = palette_get(store, id);
  if (!existing) return core::util::propagate(existing);
  // When the stored tokens are null, merge_tokens starts from an empty object, not from the
  // builtin colours. A patch with one valid token is then refused with the other 20 listed as
  // missing, and only a patch naming all 21 repairs the row.
  const nlohmann::json base = *existing ? (*existing)->tokens : colour_palette::validate::builtin_tokens();
  auto merged = colour_palette::validate::merge_tokens(base, patch);
  if (!merged) return std::unexpected(palette_err(store, std::move(merged).error()));

  // On a conflict only name, tokens_json and updated_at change. A palette created at 100 and saved
  // at 200 keeps created_at 100 and gets updated_at 200. The flag and creation time bound here
  // therefore matter only for a new row, where they are false and now.
  auto done = sqlite::execute(
      *guard,
      "INSERT INTO palette (palette_id, name, tokens_json, builtin, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (palette_id) DO UPDATE SET "
      "name = excluded.name, tokens_json = excluded.tokens_json, updated_at = excluded.updated_at",
      id, name, json::compact(*merged), *existing && (*existing)->builtin, *existing ? (*existing)->created_at : now, now);
  if (!done) return std::unexpected(palette_failed(store, "palette save failed: ", done.error()));
  // Until this succeeds nothing is saved; the earlier returns, such as a refused merge, leave
  // without committing.
  if (auto done = transaction->commit(); !done)
    return std::unexpected(palette_failed(store, "palette save failed: ", done.error()));
  return {};
}

}  // namespace

Result<std::optional<PaletteRow>> palette_get(const core::store::Store& store, std::string_view palette_id) {
  auto guard = store.conn();
  auto row = sqlite::query_one(*guard, std::string(SELECT_PALETTE) + " WHERE palette_id = ?1", colour_palette::store::row_from_sql,
                               palette_id);
  // Callers have two levels to test: the result says whether the read worked, the optional inside
  // it whether the row exists.
  if (!row) return std::unexpected(palette_failed(store, "palette read failed: ", row.error().error));
  return std::move(*row);
}

Result<std::vector<PaletteRow>> palette_list(const core::store::Store& store) {
  auto guard = store.conn();
  // Names such as "Sea" and "sea" compare equal under NOCASE, so palette_id settles their order
  // and keeps the list stable.
  auto rows = sqlite::query_all(*guard, std::string(SELECT_PALETTE) + " ORDER BY builtin DESC, name COLLATE NOCASE, palette_id",
                                colour_palette::store::row_from_sql);
  if (!rows) return std::unexpected(palette_failed(store, sqlite::list_failure("palette", rows.error().stage) + ": ", rows.error().error));
  return std::move(*rows);
}

Result<PaletteRow> palette_save(const core::store::Store& store, std::string_view raw_id, std::string_view raw_name,
                                const nlohmann::json& patch, std::int64_t now) {
  // " My Palette! " becomes "my-palette", while "!!!" becomes empty and "_x" keeps its leading
  // underscore, so both of the latter are refused below. Two raw ids that normalise alike address
  // the same row.
  const std::string id = colour_palette::validate::normalize_palette_id(raw_id);
  if (!is_usable_id(id))
    return std::unexpected(palette_err(store,
                                       "a palette id needs 1–64 lowercase letters, digits, dashes, dots or "
                                       "underscores, starting with a letter or digit"));
  auto name = checked_name(store, raw_name);
  if (!name) return core::util::propagate(name);
  if (auto written = write_merged(store, id, *name, patch, now); !written) return core::util::propagate(written);

  // The write lock is gone by now, so this read can already show a later save by someone else, or
  // find the row deleted.
  auto saved = palette_get(store, id);
  if (!saved) return core::util::propagate(saved);
  if (!*saved) return std::unexpected(palette_err(store, "the palette vanished after it was saved"));
  return std::move(**saved);
}

Result<std::optional<std::string>> palette_active_id(const core::store::Store& store) {
  auto guard = store.conn();
  auto row = sqlite::query_one(*guard, "SELECT active_palette_id FROM palette_state WHERE id = 1",
                               [](const sqlite::Statement& statement) { return statement.column_text(0); });
  if (!row) return std::unexpected(palette_failed(store, "palette state read failed: ", row.error().error));
  return std::move(*row);
}

Result<PaletteRow> palette_active(const core::store::Store& store) {
  auto active_id = palette_active_id(store);
  if (!active_id) return core::util::propagate(active_id);
  // Both a missing state row and an id without a palette fall through to the builtin. A failed
  // read does not: it is returned, so a database error is not hidden behind default colours.
  if (*active_id) {
    auto active = palette_get(store, **active_id);
    if (!active) return core::util::propagate(active);
    if (*active) return std::move(**active);
  }
  auto builtin = palette_get(store, colour_palette::BUILTIN_ID);
  if (!builtin) return core::util::propagate(builtin);
  if (!*builtin) return std::unexpected(palette_err(store, "the builtin palette is missing"));
  return std::move(**builtin);
}

Result<PaletteRow> palette_set_active(const core::store::Store& store, std::string_view palette_id, std::int64_t now) {
  // This read supplies both the refusal of an unknown id and the row returned at the end, which is
  // therefore the palette as it was before the state write.
  auto row = palette_get(store, palette_id);
  if (!row) return core::util::propagate(row);
  if (!*row) return std::unexpected(palette_err(store, "no palette '" + core::util::excerpt(palette_id) + "'"));

  // A palette deleted since the read is refused by the state row's reference, not left dangling.
  auto guard = store.conn();
  // The state table is used through the single row with id 1; the upsert creates it if it is
  // missing and otherwise redirects it.
  auto done = sqlite::execute(*guard,
                              "INSERT INTO palette_state (id, active_palette_id, updated_at) VALUES (1, ?1, ?2) "
                              "ON CONFLICT (id) DO UPDATE SET active_palette_id = excluded.active_palette_id, "
                              "updated_at = excluded.updated_at",
                              (*row)->palette_id, now);
  if (!done) return std::unexpected(palette_failed(store, "palette state write failed: ", done.error()));
  return std::move(**row);
}

Result<bool> palette_delete(const core::store::Store& store, std::string_view palette_id) {
  auto row = palette_get(store, palette_id);
  if (!row) return core::util::propagate(row);
  // Absence is settled first, so deleting an unknown id gives false and not a refusal.
  if (!*row) return false;
  const std::string id(palette_id);
  if ((*row)->builtin)
    return std::unexpected(palette_err(store, "'" + id + "' is Vellumo's builtin palette and cannot be deleted"));
  auto active_id = palette_active_id(store);
  if (!active_id) return core::util::propagate(active_id);
  // An empty optional never equals id, so without a state row no palette counts as in use here.
  if (*active_id == id)
    return std::unexpected(palette_err(store, "'" + id + "' is the palette in use — switch to another one first"));

  // Made active since the check, the row is kept by the state row's ON DELETE RESTRICT.
  auto guard = store.conn();
  if (auto done = sqlite::execute(*guard, "DELETE FROM palette WHERE palette_id = ?1", id); !done)
    return std::unexpected(palette_failed(store, "palette delete failed: ", done.error()));
  // Read under the same guard as the DELETE, before another statement on this connection can
  // replace the count. It is 0, giving false, when the row went after the first read.
  return guard->changes() > 0;
}

Result<PaletteRow> palette_reset_builtin(const core::store::Store& store, std::int64_t now) {
  {
    // The inner block releases this guard before palette_get takes its own.
    auto guard = store.conn();
    // An UPDATE that matches no row still succeeds, so a missing builtin palette is noticed only
    // by the read that follows.
    auto done = sqlite::execute(*guard, "UPDATE palette SET tokens_json = ?1, updated_at = ?2 WHERE palette_id = ?3",
                                json::compact(colour_palette::validate::builtin_tokens()), now, colour_palette::BUILTIN_ID);
    if (!done) return std::unexpected(palette_failed(store, "palette reset failed: ", done.error()));
  }
  auto builtin = palette_get(store, colour_palette::BUILTIN_ID);
  if (!builtin) return core::util::propagate(builtin);
  if (!*builtin) return std::unexpected(palette_err(store, "the builtin palette is missing"));
  return std::move(**builtin);
}

}  // namespace core::colour_palette
