// The 21-token colour vocabulary, the builtin palette's constants and its seeding into a file.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace core::colour_palette {

inline constexpr std::string_view BUILTIN_ID = "vellumo";
inline constexpr std::string_view BUILTIN_NAME = "Vellumo";

struct TokenColour {
  std::string_view token;
  std::string_view colour;
};

// Vocabulary order: the order of every message that lists tokens and of palette_schema.
inline constexpr std::array<TokenColour, 21> BUILTIN_COLOURS = {{
    {"base", "#1b1511"},        {"panel", "#241d17"},      {"surface", "#1f1814"},   {"elevated", "#2e2520"},
    {"fg", "#f7ecdf"},          {"fg_muted", "#bda78f"},   {"fg_subtle", "#d8c3ab"}, {"code", "#16110d"},
    {"accent", "#c77d4c"},      {"accent_lime", "#acda52"}, {"accent_gold", "#edef71"}, {"attention", "#eaee5c"},
    {"danger", "#f2765f"},      {"on_accent", "#1a1208"},  {"border", "#fceacf"},    {"ring", "#c77d4c"},
    {"overlay", "#000000"},     {"text", "#f7ecdf"},       {"text_muted", "#bda78f"}, {"text_dim", "#a08a74"},
    {"panel_hover", "#382c23"},
}};

namespace validate {
// The builtin token object (sorted keys, as every free-form object).
nlohmann::json builtin_tokens();
}  // namespace validate

namespace store {
// Inserts the builtin palette and the palette_state row when missing; existing rows stay as they are.
// Writes nothing when both are there, so a file that may only be read still opens.
[[nodiscard]] sqlite::SqlResult<void> ensure_builtin_on(sqlite::Connection& connection, std::int64_t now);

// The store's open step: ensure_builtin_on at the system time; a failure is the schema error
// "could not seed the builtin palette: {error}".
[[nodiscard]] Result<void> seed_builtin(sqlite::Connection& connection);
}  // namespace store

}  // namespace core::colour_palette
