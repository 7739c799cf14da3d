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

std::string quoted_path(std::string_view path) {
  if (path.size() <= QUOTED_PATH_MAX_BYTES) return std::string(path);
  constexpr std::size_t KEPT = QUOTED_PATH_MAX_BYTES / 2;
  // A character is at most four bytes, so neither cut moves more than three: a longer run of
  // continuation bytes is no character, and a path's bytes need not be text.
  const auto inside = [&](std::size_t at) { return is_continuation(static_cast<unsigned char>(path[at])); };
  std::size_t head = KEPT;
  for (int step = 0; step < 3 && inside(head); ++step) --head;
  std::size_t tail = path.size() - KEPT;
  for (int step = 0; step < 3 && inside(tail); ++step) ++tail;
  return std::string(path.substr(0, head)) + "…" + std::string(path.substr(tail));
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where what follows "scheme:" starts, or 0 when the address does not open with a scheme.
std::size_t after_scheme(std::string_view address) {
  if (address.empty() || !is_ascii_letter(address.front())) return 0;
  const auto in_scheme = [](char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  const auto end = std::ranges::find_if_not(address, in_scheme) - address.begin();
  return static_cast<std::size_t>(end) < address.size() && address[end] == ':' ? end + 1 : 0;
}

// Each "name=value" of a query or fragment as "name=***"; a piece without a value stays.
void append_masked_parameters(std::string& out, std::string_view parameters) {
  for (std::size_t start = 0; start <= parameters.size();) {
    const std::size_t end = std::min(parameters.find_first_of("&;#", start), parameters.size());
    const std::string_view piece = parameters.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos || equals + 1 == piece.size()) out.append(piece);
    else out.append(piece.substr(0, equals + 1)).append("***");
    if (end < parameters.size()) out.push_back(parameters[end]);
    start = end + 1;
  }
}

}  // namespace

std::string masked_address(std::string_view address) {
  const std::size_t scheme = after_scheme(address);
  // Browsers and libraries read "https:/host", "https:host" and "https:\\host" as "https://host".
  const std::size_t start = std::min(address.find_first_not_of("/\\", scheme), address.size());
  const std::size_t end = std::min(address.find_first_of("/\\?#", start), address.size());
  std::string out(address.substr(0, start));
  const std::size_t at = address.substr(0, end).rfind('@');
  if (at != std::string_view::npos && at >= start) {
    const std::string_view user_info = address.substr(start, at - start);
    const std::size_t colon = user_info.find(':');
    // "git@host:owner/name" names a user, not a secret.
    if (colon == std::string_view::npos && scheme == 0) out.append(user_info);
    else if (colon == std::string_view::npos) out.append("***");
    else out.append(user_info.substr(0, colon + 1)).append("***");
    out.append(address.substr(at, end - at));
  } else {
    out.append(address.substr(start, end - start));
  }
  const std::size_t query = std::min(address.find_first_of("?#", end), address.size());
  out.append(address.substr(end, query - end));
  if (query < address.size()) {
    out.push_back(address[query]);
    append_masked_parameters(out, address.substr(query + 1));
  }
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace core::util
