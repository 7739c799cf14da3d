// The one UTF-8 module of every layer: the strict check, strict decoding (no overlong forms, no
// surrogates, nothing above U+10FFFF; anything else reads as U+FFFD, one byte long), the lossy
// copy, counting scalar values, and Unicode White_Space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::util {

[[nodiscard]] bool is_valid_utf8(std::string_view text);

struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;  // bytes; 1 for a malformed byte, which reads as U+FFFD
};

// The scalar value that starts at `text[at]` (at < text.size()).
[[nodiscard]] Decoded decode_at(std::string_view text, std::size_t at);

// The text with each malformed byte replaced by U+FFFD (file names, which are bytes, as text).
[[nodiscard]] std::string lossy_utf8(std::string_view text);

// The number of scalar values (what limits in characters count), a malformed byte counting as one.
[[nodiscard]] std::size_t utf8_length(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The first `max_chars` scalar values.
[[nodiscard]] std::string_view utf8_first_chars(std::string_view text, std::size_t max_chars);

// Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// The length of `text` without a last character that a byte limit cut short.
[[nodiscard]] std::size_t without_cut_character(std::string_view text);

// A byte that continues a multi-byte character (10xxxxxx).
[[nodiscard]] constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace core::util
