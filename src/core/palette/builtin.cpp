/*
 * Seeds a database with the built-in palette and the row that says which palette is active. Both
 * inserts skip a row that already exists, so running it again leaves stored colours and the
 * current choice alone.
 */
#include "core/palette/builtin.h"

#include "core/json/view_json.h"

namespace core::palette {

nlohmann::json validate::builtin_tokens() {
  nlohmann::json tokens = nlohmann::json::object();
  for (const auto& [token, colour] : BUILTIN_COLOURS) tokens[std::string(token)] = colour;
  return tokens;
}

sqlite::SqlResult<void> store::ensure_builtin_on(sqlite::Connection& connection, std::int64_t now) {
  auto palette = connection.prepare(
      "INSERT INTO palette (palette_id, name, tokens_json, builtin, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT (palette_id) DO NOTHING");
  if (!palette) return std::unexpected(palette.error());
  palette->bind(1, BUILTIN_ID).bind(2, BUILTIN_NAME).bind(3, json::compact(validate::builtin_tokens())).bind(4, now);
  if (auto done = palette->run(); !done) return done;

  // The fixed id 1 keeps this to one row; it is reached only once the palette insert has
  // succeeded.
  auto state = connection.prepare(
      "INSERT INTO palette_state (id, active_palette_id, updated_at) VALUES (1, ?1, ?2) ON CONFLICT (id) DO NOTHING");
  if (!state) return std::unexpected(state.error());
  state->bind(1, BUILTIN_ID).bind(2, now);
  return state->run();
}

}  // namespace core::palette
