// Palette rows over the tables `palette` and `palette_state`. Operations take the connection lock
// per statement, so one made of several is not atomic as a whole (a save's read-and-merge is one
// transaction); every refusal and failed statement is a CoreError::Store at the store's path.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"
#include "core/store/store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::colour_palette {

struct PaletteRow {
  std::string palette_id = {};
  std::string name = {};
  nlohmann::json tokens = nullptr;  // null when the stored text does not parse
  bool builtin = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

namespace store {
// Maps a row of the columns palette_id, name, tokens_json, builtin, created_at, updated_at.
PaletteRow row_from_sql(const sqlite::Statement& statement);
CoreError palette_err(const core::store::Store& store, std::string message);
}  // namespace store

}  // namespace core::colour_palette

// The palette operations, as free functions over the store handle.
namespace core::colour_palette {

// The row whose id equals `palette_id` exactly (no trimming or case folding), or none.
[[nodiscard]] Result<std::optional<colour_palette::PaletteRow>> palette_get(const core::store::Store& store, std::string_view palette_id);

// Every row: the builtin first, then by name without ASCII case, then by id.
[[nodiscard]] Result<std::vector<colour_palette::PaletteRow>> palette_list(const core::store::Store& store);

// Creates or changes the palette under the normalised id, merging `patch` into its colours (the
// builtin colours for a new id); keeps the builtin flag and creation time. Gives the row read back.
[[nodiscard]] Result<colour_palette::PaletteRow> palette_save(const core::store::Store& store, std::string_view raw_id, std::string_view raw_name,
                                         const nlohmann::json& patch, std::int64_t now);

// The id named by the state row, or none when that row is missing.
[[nodiscard]] Result<std::optional<std::string>> palette_active_id(const core::store::Store& store);

// The active palette's row; the builtin palette stands in when the recorded one is missing.
[[nodiscard]] Result<colour_palette::PaletteRow> palette_active(const core::store::Store& store);

// Makes the palette with exactly this id the active one; refuses an unknown id.
[[nodiscard]] Result<colour_palette::PaletteRow> palette_set_active(const core::store::Store& store, std::string_view palette_id, std::int64_t now);

// True when a row went, false when none had the id; refuses the builtin and the active palette.
[[nodiscard]] Result<bool> palette_delete(const core::store::Store& store, std::string_view palette_id);

// Restores the builtin palette's shipped colours (not its name); gives its row.
[[nodiscard]] Result<colour_palette::PaletteRow> palette_reset_builtin(const core::store::Store& store, std::int64_t now);

}  // namespace core::colour_palette
