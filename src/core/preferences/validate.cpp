/*
 * Judges preference keys, values and sources without keeping state: a check gives an empty success
 * or the refusal text. The key and value checks run from blank through surrounding white space and
 * length to the vocabulary, and the first failure ends the check, so a text with several faults
 * gets one message. The value check picks its final rule by key, so a key has to be known there as
 * well as in KEYS.
 */
#include "core/preferences/validate.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace core::preferences {
namespace {

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_lower_or_digit(char c) { return is_lower(c) || (c >= '0' && c <= '9'); }

Check refuse(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

Check validate_key(std::string_view key) {
  // fmt rather than "'" + text: g++ 12 at -O3 reports a false -Wrestrict on that concatenation.
  const std::string quoted = fmt::format("'{}'", core::util::excerpt(key));
  // Blank goes first: a key of spaces also differs from its trimmed form, and would otherwise be
  // refused for surrounding white space.
  if (core::util::trim(key).empty()) return refuse("a preference needs a key — an empty key is a row nothing can ask for");
  if (core::util::trim(key) != key) return refuse("the preference key " + quoted + " carries surrounding whitespace");
  if (const auto length = core::util::utf8_length(key); length > KEY_MAX_CHARS)
    return refuse("the preference key is " + std::to_string(length) + " characters; a key stops at " +
                  std::to_string(KEY_MAX_CHARS));
  if (std::ranges::find(KEYS, key) == KEYS.end())
    return refuse("unknown preference key " + quoted + "; the vocabulary is " + joined(KEYS));
  return {};
}

Check validate_value(std::string_view key, std::string_view value) {
  const std::string quoted_key = fmt::format("'{}'", core::util::excerpt(key));
  if (core::util::trim(value).empty())
    return refuse("preference " + quoted_key + " needs a value — an empty one forgets nothing and means nothing");
  if (core::util::trim(value) != value) return refuse("the value for " + quoted_key + " carries surrounding whitespace");
  if (const auto length = core::util::utf8_length(value); length > VALUE_MAX_CHARS)
    return refuse("the value for " + quoted_key + " is " + std::to_string(length) + " characters; a value stops at " +
                  std::to_string(VALUE_MAX_CHARS));
  // A key added to KEYS needs its own branch here; without one it passes validate_key, but even a
  // good value falls through to the refusal below.
  if (key == CHAT_LANGUAGE) {
    if (is_language_value(value)) return {};
    return refuse(fmt::format("'{}' is not a reply language: write \"{}\" to match the human, or a lowercase language "
                              "id such as \"th\"",
                              value, LANGUAGE_AUTO));
  }
  return refuse("unknown preference key " + quoted_key);
}

Check validate_source(std::string_view source) {
  if (std::ranges::find(SOURCES, source) != SOURCES.end()) return {};
  return refuse(fmt::format("'{}' is not a preference source; the vocabulary is {}", core::util::excerpt(source), joined(SOURCES)));
}

bool is_language_value(std::string_view value) {
  if (value == LANGUAGE_AUTO) return true;
  if (value.size() < 2 || !is_lower(value[0]) || !is_lower(value[1])) return false;
  // Finds the first dash, so a second one lands in the subtag and fails the character test:
  // "zh-hant" passes with a subtag of 4, while "en-us-x" and "eng-us" (dash at 3) fail.
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return value.size() == 2;
  const auto subtag = value.substr(dash + 1);
  return dash == 2 && subtag.size() >= 2 && subtag.size() <= 8 && std::ranges::all_of(subtag, is_lower_or_digit);
}

}  // namespace core::preferences
