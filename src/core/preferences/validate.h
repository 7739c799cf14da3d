// Which preference keys, values and sources are accepted, and what a reply-language id looks like.
// Pure functions; a refusal is the text the user sees. Lengths count characters, not bytes.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace core::preferences {

inline constexpr std::string_view CHAT_LANGUAGE = "chat_language";
inline constexpr std::string_view LANGUAGE_AUTO = "auto";
inline constexpr std::array<std::string_view, 1> KEYS = {CHAT_LANGUAGE};
inline constexpr std::array<std::string_view, 2> SOURCES = {"human", "lumo"};
inline constexpr std::size_t KEY_MAX_CHARS = 64;
inline constexpr std::size_t VALUE_MAX_CHARS = 4000;

using Check = std::expected<void, std::string>;

// Refuses a blank key, surrounding white space, more than 64 characters and keys outside KEYS.
Check validate_key(std::string_view key);
// Refuses a blank value, surrounding white space, more than 4000 characters and a value the key's
// own rule refuses.
Check validate_value(std::string_view key, std::string_view value);
// Accepts exactly "human" or "lumo".
Check validate_source(std::string_view source);
// "auto", two lowercase letters, or two lowercase letters, "-" and 2 to 8 lowercase letters or digits.
bool is_language_value(std::string_view value);

}  // namespace core::preferences
