/*
 * Builds the builtin token object and makes sure a database holds both the builtin palette and the
 * state row that names the active one. seed_builtin supplies the time and turns an SQLite failure
 * into a schema error; ensure_builtin_on first looks for both rows and inserts only when at least
 * one is absent.
 */
#include "core/colour_palette/builtin.h"

#include "core/clock.h"
#include "core/json/view_json.h"
#include "core/sqlite/query.h"
#include "core/store/schema.h"

namespace core::colour_palette {

nlohmann::json validate::builtin_tokens() {
  nlohmann::json tokens = nlohmann::json::object();
  for (const auto& [token, colour] : BUILTIN_COLOURS) tokens[std::string(token)] = colour;
  return tokens;
}

namespace {

// True only when both rows exist; one alone gives false, so the inserts still run and fill in the
// other.
sqlite::SqlResult<bool> builtin_rows_present(sqlite::Connection& connection) {
  auto present = sqlite::query_one(
      connection,
      "SELECT EXISTS (SELECT 1 FROM palette WHERE palette_id = ?1) AND EXISTS (SELECT 1 FROM palette_state WHERE id = 1)",
      [](const sqlite::Statement& row) { return row.column_int64(0) == 1; }, BUILTIN_ID);
  if (!present) return std::unexpected(present.error().error);
  return present->value_or(false);
}

}  // namespace

sqlite::SqlResult<void> store::ensure_builtin_on(sqlite::Connection& connection, std::int64_t now) {
  auto present = builtin_rows_present(connection);
  if (!present) return std::unexpected(present.error());
  if (*present) return {};
  // The palette goes in before the state row, which refers to it. If only one row was missing, DO
  // NOTHING keeps the other as it is, including a changed name, colours or choice of active
  // palette.
  auto palette = sqlite::execute(connection,
                                 "INSERT INTO palette (palette_id, name, tokens_json, builtin, created_at, updated_at) "
                                 "VALUES (?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT (palette_id) DO NOTHING",
                                 BUILTIN_ID, BUILTIN_NAME, json::compact(validate::builtin_tokens()), now);
  if (!palette) return palette;
  return sqlite::execute(
      connection,
      "INSERT INTO palette_state (id, active_palette_id, updated_at) VALUES (1, ?1, ?2) ON CONFLICT (id) DO NOTHING",
      BUILTIN_ID, now);
}

Result<void> store::seed_builtin(sqlite::Connection& connection) {
  // The clock counts in unsigned seconds, while the time columns are bound as signed 64-bit
  // integers.
  const auto now = static_cast<std::int64_t>(clock::SystemClock().now_secs());
  if (auto done = ensure_builtin_on(connection, now); !done)
    return std::unexpected(CoreError::schema(core::store::schema::SCHEMA_VERSION, "could not seed the builtin palette: " + done.error().text()));
  return {};
}

}  // namespace core::colour_palette
