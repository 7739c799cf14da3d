// The palette token rules: id normalisation, and validation and merging of token objects over the
// 21-token vocabulary of builtin.h. Pure functions; a refusal is the text the user sees.
#pragma once

#include "core/colour_palette/builtin.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace core::colour_palette::validate {

// Trimmed, ASCII-lowered, other characters folded into single dashes, at most 64 characters,
// trailing dashes and dots removed. May be empty; the store refuses ids that are still unusable.
std::string normalize_palette_id(std::string_view raw);

// A token object with exactly the 21 names, each lowered "#rrggbb"; refused at the first fault in
// the order: not an object, unknown names, missing names, then each value in vocabulary order.
[[nodiscard]] std::expected<nlohmann::json, std::string> validate_tokens(const nlohmann::json& value);

// The patch's keys laid over base (an empty object when base is not one), then validated.
[[nodiscard]] std::expected<nlohmann::json, std::string> merge_tokens(const nlohmann::json& base, const nlohmann::json& patch);

}  // namespace core::colour_palette::validate
