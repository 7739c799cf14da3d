// Strict UTF-8 checking: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace util {

bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD (as paths
// are shown and stored).
std::string to_valid_utf8(std::string_view text);

// The length of `text` without a last character that a byte limit cut short.
std::size_t without_cut_character(std::string_view text);

}  // namespace util
