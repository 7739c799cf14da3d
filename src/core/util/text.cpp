#include "core/util/text.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace core::util {

// A malformed byte decodes as U+FFFD, which is not white space, so trimming stops at it.
std::string_view trim(std::string_view text) {
  // Most texts start and end in a visible ASCII character, which is never white space.
  const auto visible = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!text.empty() && visible(text.front()) && visible(text.back())) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = decode_at(text, begin);
    if (!is_white_space(decoded.value)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Decoded decoded = decode_at(text, start);
    if (start + decoded.length != end || !is_white_space(decoded.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string excerpt(std::string_view text, std::size_t max_chars) {
  const auto kept = utf8_first_chars(text, max_chars);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "…";
}

std::string masked_user_info(std::string_view address) {
  const std::size_t scheme = address.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const std::size_t at = address.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  const std::string_view user_info = address.substr(start, at - start);
  const std::size_t colon = user_info.find(':');
  // "git@host:owner/name" names a user, not a secret.
  if (colon == std::string_view::npos && scheme == std::string_view::npos) return std::string(address);
  const std::string_view user = colon == std::string_view::npos ? std::string_view() : user_info.substr(0, colon + 1);
  return std::string(address.substr(0, start)).append(user).append("***").append(address.substr(at));
}

}  // namespace core::util
