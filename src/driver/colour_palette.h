// The palette operations that the desktop commands, the agent host and the command line call:
// they read the clock, turn rows into PaletteView and every CoreError into its display text.
#pragma once

#include "core/colour_palette/palette_store.h"
#include "driver/services.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace driver::colour_palette {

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

// What the palette overview shows: the palette in use, every palette and the token schema.
struct PaletteOverview {
  PaletteView active = {};
  std::vector<PaletteView> palettes = {};
  nlohmann::json schema = nullptr;
};
template <class F>
void visit_fields(const PaletteOverview& v, F&& field) {
  field("active", v.active);
  field("palettes", v.palettes);
  field("schema", v.schema);
}

struct PaletteIdRequest {
  std::string palette_id = {};  // byte for byte: an id that differs only in case names another palette
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(PaletteIdRequest& r, F&& field) {
  field("palette_id", r.palette_id);
}

struct PaletteSaveRequest {
  std::string palette_id = {};  // passed on as given
  std::string name = {};
  nlohmann::json tokens = nlohmann::json::object();  // only the tokens that change
};

template <class F>
void visit_fields(PaletteSaveRequest& r, F&& field) {
  field("palette_id", r.palette_id);
  field("name", r.name);
  field("tokens", r.tokens);
}

[[nodiscard]] PaletteView palette_view(const core::colour_palette::PaletteRow& row, bool active);

// Every palette, builtin first, then by name without case, then by id; `active` marks the one in use.
[[nodiscard]] std::expected<std::vector<PaletteView>, std::string> palette_list(Services& services);
// The palette in use (the builtin one when the recorded one is missing); always `active`.
[[nodiscard]] std::expected<PaletteView, std::string> palette_active(Services& services);
// The active palette, then the list, then the schema; a failure of either read is the message.
[[nodiscard]] std::expected<PaletteOverview, std::string> palette_overview(Services& services);
// The listed palette whose id equals the request's byte for byte, or the command line's
// "no palette '{id}' — run `vellumo palette` to see the saved ones".
[[nodiscard]] std::expected<PaletteView, std::string> palette_show(Services& services,
                                                                   const PaletteIdRequest& request);
// Creates or changes a palette.
[[nodiscard]] std::expected<PaletteView, std::string> palette_save(Services& services,
                                                                   const PaletteSaveRequest& request);
// Makes the palette with exactly this id the one in use.
[[nodiscard]] std::expected<PaletteView, std::string> palette_set_active(Services& services,
                                                                         const PaletteIdRequest& request);
// True when a palette was deleted, false when none had the id; the builtin and the active one are refused.
[[nodiscard]] std::expected<bool, std::string> palette_delete(Services& services, const PaletteIdRequest& request);
// The builtin palette with its shipped colours restored (its name stays).
[[nodiscard]] std::expected<PaletteView, std::string> palette_reset_builtin(Services& services);
// {"builtin_id", "builtin_tokens", "tokens": the 21 names in vocabulary order}; the same for every database.
[[nodiscard]] nlohmann::json palette_schema();

}  // namespace driver::colour_palette
