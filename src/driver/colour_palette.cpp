/*
 * Answers palette requests by calling the functions of the same names in core::colour_palette and
 * turning their rows into views. Calls that carry the core prefix reach the store, while the bare
 * names are the functions here, so dropping a prefix could make a function call itself. Whether a
 * palette is active is not part of its row: it is worked out by comparing its id with the stored
 * active id, or known from the call that gave the row.
 */
#include "driver/colour_palette.h"

#include "core/colour_palette/builtin.h"
#include "core/util/expected.h"
#include "core/util/text.h"

#include <fmt/format.h>


namespace driver::colour_palette {
namespace {


std::unexpected<std::string> text_of(const core::CoreError& error) { return std::unexpected(error.text()); }

// The view of a row just written, `active` when the state row names it; a failed read of the
// state row is reported although the write has taken place.
std::expected<PaletteView, std::string> view_after_write(const core::store::Store& store,
                                                         const core::colour_palette::PaletteRow& row) {
  auto active_id = core::colour_palette::palette_active_id(store);
  if (!active_id) return text_of(active_id.error());
  return palette_view(row, *active_id == row.palette_id);
}

}  // namespace

// The active mark is a parameter because the row does not hold it; the caller must have compared
// the ids or know the answer.
PaletteView palette_view(const core::colour_palette::PaletteRow& row, bool active) {
  return PaletteView{
      .palette_id = row.palette_id,
      .name = row.name,
      .tokens = row.tokens,
      .builtin = row.builtin,
      .active = active,
      .created_at = view_secs(row.created_at),
      .updated_at = view_secs(row.updated_at),
  };
}

std::expected<std::vector<PaletteView>, std::string> palette_list(Services& services) {
  auto rows = core::colour_palette::palette_list(services.store);
  if (!rows) return text_of(rows.error());
  // Read once for the whole list, so the views are all marked against the same id. If this read
  // fails, the call fails, rather than giving a list with no palette marked.
  auto active_id = core::colour_palette::palette_active_id(services.store);
  if (!active_id) return text_of(active_id.error());
  std::vector<PaletteView> views;
  views.reserve(rows->size());
  for (const auto& row : *rows) views.push_back(palette_view(row, *active_id == row.palette_id));
  return views;
}

std::expected<PaletteView, std::string> palette_active(Services& services) {
  auto row = core::colour_palette::palette_active(services.store);
  if (!row) return text_of(row.error());
  return palette_view(*row, true);
}

std::expected<PaletteOverview, std::string> palette_overview(Services& services) {
  // The active palette and the list come from separate reads, and a failure of either gives an
  // error and no partial overview.
  auto active = palette_active(services);
  if (!active) return core::util::propagate(active);
  auto palettes = palette_list(services);
  if (!palettes) return core::util::propagate(palettes);
  return PaletteOverview{.active = std::move(*active), .palettes = std::move(*palettes), .schema = palette_schema()};
}

std::expected<PaletteView, std::string> palette_show(Services& services, const PaletteIdRequest& request) {
  auto palettes = palette_list(services);
  if (!palettes) return core::util::propagate(palettes);
  // Searches the full list, so the view found already has its active mark. Ids must match exactly,
  // as the request's id is not trimmed. The list is local, so the match can be moved out of it.
  for (auto& view : *palettes) {
    if (view.palette_id == request.palette_id) return std::move(view);
  }
  return std::unexpected(
      fmt::format("no palette '{}' — run `vellumo palette` to see the saved ones", core::util::excerpt(request.palette_id)));
}

std::expected<PaletteView, std::string> palette_save(Services& services, const PaletteSaveRequest& request) {
  auto row = core::colour_palette::palette_save(services.store, request.palette_id, request.name, request.tokens,
                                     stored_now(services));
  if (!row) return text_of(row.error());
  // Saving does not tell whether this palette is the active one, so the mark has to be looked up.
  return view_after_write(services.store, *row);
}

std::expected<PaletteView, std::string> palette_set_active(Services& services, const PaletteIdRequest& request) {
  auto row = core::colour_palette::palette_set_active(services.store, request.palette_id, stored_now(services));
  if (!row) return text_of(row.error());
  // The row is the palette just made active, so true needs no second read of the state.
  return palette_view(*row, true);
}

std::expected<bool, std::string> palette_delete(Services& services, const PaletteIdRequest& request) {
  auto deleted = core::colour_palette::palette_delete(services.store, request.palette_id);
  if (!deleted) return text_of(deleted.error());
  return *deleted;
}

std::expected<PaletteView, std::string> palette_reset_builtin(Services& services) {
  auto row = core::colour_palette::palette_reset_builtin(services.store, stored_now(services));
  if (!row) return text_of(row.error());
  // The built-in palette may be reset while another one is active, so its mark is looked up as
  // after a save.
  return view_after_write(services.store, *row);
}

nlohmann::json palette_schema() {
  // An array keeps the order of BUILTIN_COLOURS; a default nlohmann object would sort the names as
  // keys.
  nlohmann::json names = nlohmann::json::array();
  for (const auto& entry : core::colour_palette::BUILTIN_COLOURS) names.push_back(entry.token);
  return nlohmann::json{
      {"builtin_id", core::colour_palette::BUILTIN_ID},
      {"builtin_tokens", core::colour_palette::validate::builtin_tokens()},
      {"tokens", std::move(names)},
  };
}

}  // namespace driver::colour_palette
