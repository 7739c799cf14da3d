// Text helpers shared by every layer: trimming as users mean it (Unicode white space).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

// Removes Unicode White_Space code points from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// Trimmed text, or none when nothing is left (blank optional text counts as absent).
std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text);

// The longest prefix of at most `max_bytes` bytes that ends on a UTF-8 character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The first `max_chars` Unicode characters of UTF-8 text.
std::string_view utf8_first_chars(std::string_view text, std::size_t max_chars);

// Number of Unicode characters (code points) in UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace util
