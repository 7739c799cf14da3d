#include "core/colour_palette/validate.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace core::colour_palette::validate {
namespace {

constexpr std::size_t ID_MAX = 64;

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::string vocabulary_text() {
  std::vector<std::string> names;
  for (const auto& entry : BUILTIN_COLOURS) names.emplace_back(entry.token);
  return join(names);
}

bool in_vocabulary(std::string_view name) {
  return std::ranges::any_of(BUILTIN_COLOURS, [&](const TokenColour& entry) { return entry.token == name; });
}

// The lowered "#rrggbb" of one token's value, or the refusal naming the token.
std::expected<std::string, std::string> colour_of(std::string_view token, const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected("palette token '" + std::string(token) + "' must be a string colour");
  const std::string trimmed(core::util::trim(value.get_ref<const std::string&>()));
  const bool ok =
      trimmed.size() == 7 && trimmed[0] == '#' && std::all_of(trimmed.begin() + 1, trimmed.end(), is_hex_digit);
  if (!ok)
    return std::unexpected("palette token '" + std::string(token) + "' is '" + core::util::excerpt(trimmed) +
                           "', which is not a #rrggbb colour");
  std::string lowered = trimmed;
  std::ranges::transform(lowered, lowered.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lowered;
}

}  // namespace

std::string normalize_palette_id(std::string_view raw) {
  std::string id;
  for (const char byte : core::util::trim(raw)) {
    if (id.size() >= ID_MAX) break;
    // Every byte of a non-ASCII character is outside the set, and no dash is doubled, so one
    // character folds into at most one dash.
    const char c = byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte;
    if (is_id_char(c)) {
      id += c;
    } else if (!id.empty() && id.back() != '-') {
      id += '-';
    }
  }
  while (!id.empty() && (id.back() == '-' || id.back() == '.')) id.pop_back();
  return id;
}

std::expected<nlohmann::json, std::string> validate_tokens(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected("palette tokens must be a JSON object of token → #rrggbb");

  std::vector<std::string> unknown;
  for (const auto& [key, _] : value.items())
    if (!in_vocabulary(key)) unknown.push_back(key);
  if (!unknown.empty()) {
    // Sorted before quoting: a quote would misorder names that hold bytes below it.
    std::ranges::sort(unknown);
    // fmt rather than "'" + text: g++ 12 at -O3 reports a false -Wrestrict on that concatenation.
    for (auto& key : unknown) key = fmt::format("'{}'", core::util::excerpt(key));
    return std::unexpected("unknown palette token(s): " + join(unknown) + ". Vellumo draws: " + vocabulary_text());
  }

  std::vector<std::string> missing;
  for (const auto& entry : BUILTIN_COLOURS)
    if (!value.contains(entry.token)) missing.emplace_back(entry.token);
  if (!missing.empty())
    return std::unexpected("missing palette token(s): " + join(missing) + ". A palette must name all " +
                           std::to_string(BUILTIN_COLOURS.size()) +
                           " tokens — pass only the ones you want to change and they are merged into the one you "
                           "are editing.");

  nlohmann::json accepted = nlohmann::json::object();
  for (const auto& entry : BUILTIN_COLOURS) {
    auto colour = colour_of(entry.token, value.at(std::string(entry.token)));
    if (!colour) return std::unexpected(std::move(colour).error());
    accepted[std::string(entry.token)] = *colour;
  }
  return accepted;
}

std::expected<nlohmann::json, std::string> merge_tokens(const nlohmann::json& base, const nlohmann::json& patch) {
  nlohmann::json merged = base.is_object() ? base : nlohmann::json::object();
  if (!patch.is_object()) return std::unexpected("palette tokens to change must be a JSON object");
  // A value that is no string is refused below whatever it holds, so it is not copied: a
  // null stands in and keeps the refusal and its order.
  for (const auto& [key, value] : patch.items()) merged[key] = value.is_string() ? value : nlohmann::json(nullptr);
  return validate_tokens(merged);
}

}  // namespace core::colour_palette::validate
