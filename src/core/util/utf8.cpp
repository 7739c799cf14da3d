// UTF-8 checking, with a fast path for the ASCII that event streams and files are mostly made of.
#include "core/util/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace util {

namespace {
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if (!is_continuation(p[i])) return false;
    }
    if (lead == 0xE0 && p[1] < 0xA0) return false;  // overlong
    if (lead == 0xED && p[1] > 0x9F) return false;  // surrogate
    if (lead == 0xF0 && p[1] < 0x90) return false;  // overlong
    if (lead == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
    p += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t at = 0;
  while (at < text.size()) {
    // The longest valid sequence at `at` is at most 4 bytes; try each length.
    std::size_t length = 0;
    for (std::size_t n = 1; n <= 4 && at + n <= text.size(); ++n) {
      if (is_valid_utf8(text.substr(at, n))) {
        length = n;
        break;
      }
    }
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::size_t without_cut_character(std::string_view text) {
  std::size_t lead = text.size();
  for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[--lead]);
    if (!is_continuation(byte)) {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return lead + length > text.size() ? lead : text.size();
    }
  }
  return text.size();
}

}  // namespace util
