// The palette operations that the desktop commands, the agent host and the command line call:
// they read the clock, turn rows into PaletteView and every CoreError into its display text.
#pragma once

#include "core/palette/palette_store.h"
#include "core/store/store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace driver::palette {

struct PaletteView {
  std::string palette_id = {};
  std::string name = {};
  nlohmann::json tokens = nullptr;  // null when the stored colours were unreadable
  bool builtin = false;
  bool active = false;
  std::uint64_t created_at = 0;  // seconds since 1970
  std::uint64_t updated_at = 0;
};
template <class F>
void visit_fields(const PaletteView& v, F&& field) {
  field("palette_id", v.palette_id);
  field("name", v.name);
  field("tokens", v.tokens);
  field("builtin", v.builtin);
  field("active", v.active);
  field("created_at", v.created_at);
  field("updated_at", v.updated_at);
}

PaletteView palette_view(const ::core::palette::PaletteRow& row, bool active);

// Every palette, builtin first, then by name without case, then by id; `active` marks the one in use.
std::expected<std::vector<PaletteView>, std::string> palette_list(const ::core::store::Store& store);
// The palette in use (the builtin one when the recorded one is missing); always `active`.
std::expected<PaletteView, std::string> palette_active(const ::core::store::Store& store);
// Creates or changes a palette; `tokens` holds only the tokens that change. The id is passed on as given.
std::expected<PaletteView, std::string> palette_save(const ::core::store::Store& store, std::string_view palette_id,
                                                     std::string_view name, const nlohmann::json& tokens);
// Makes the palette with exactly this id the one in use.
std::expected<PaletteView, std::string> palette_set_active(const ::core::store::Store& store,
                                                           std::string_view palette_id);
// True when a palette was deleted, false when none had the id; the builtin and the active one are refused.
std::expected<bool, std::string> palette_delete(const ::core::store::Store& store, std::string_view palette_id);
// The builtin palette with its shipped colours restored (its name stays).
std::expected<PaletteView, std::string> palette_reset_builtin(const ::core::store::Store& store);
// {"builtin_id", "builtin_tokens", "tokens": the 21 names in vocabulary order}; the same for every database.
nlohmann::json palette_schema();

}  // namespace driver::palette
