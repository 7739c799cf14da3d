// Code-point walking and full Unicode case mapping, for text counted in characters or compared
// regardless of case: search snippets, bundle paths, repository addresses, scaffolded names.
#pragma once

#include "core/util/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::util::text_case {

struct CodePoint {
  char32_t value = 0;
  std::size_t offset = 0;  // byte offset in the text it was read from
  std::size_t length = 0;  // bytes
};

// Every character of UTF-8 text with its byte span; a malformed byte reads as U+FFFD.
std::vector<CodePoint> decode(std::string_view text);

// Appends the lower-case form of c (one or, for U+0130, two code points).
void to_lower(char32_t c, std::u32string& out);

// Appends the upper-case form of c: the inverse of the lower-case runs, plus the special
// mappings to several code points (U+00DF gives "SS").
void to_upper(char32_t c, std::u32string& out);

}  // namespace core::util::text_case
