#include "core/chat/search.h"

#include "core/util/text.h"
#include "core/util/text_case.h"

#include <algorithm>

namespace core::chat::search {
namespace {

namespace text_case = core::util::text_case;
using text_case::CodePoint;

// Runs of white space become one space; none is left at either end. `points` receives the
// characters of the result, so the snippet decodes its text once; ASCII, nearly all of a
// conversation, is copied without the decoder.
std::string collapse_white_space(std::string_view text, std::vector<CodePoint>& points) {
  std::string out;
  out.reserve(text.size());
  points.clear();
  points.reserve(text.size());
  bool pending_space = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const core::util::Decoded decoded = lead < 0x80 ? core::util::Decoded{.value = lead, .length = 1} : core::util::decode_at(text, at);
    if (core::util::is_white_space(decoded.value)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        points.push_back({.value = U' ', .offset = out.size(), .length = 1});
        out.push_back(' ');
      }
      pending_space = false;
      points.push_back({.value = decoded.value, .offset = out.size(), .length = decoded.length});
      // A malformed byte reads as U+FFFD but is kept as it was, so no input is lost.
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

std::u32string lowered(const std::vector<CodePoint>& points) {
  std::u32string out;
  out.reserve(points.size());
  for (const auto& point : points) text_case::to_lower(point.value, out);
  return out;
}

// The character index at which the lower-cased rest of the text begins with the lower-cased
// query. Lower-casing works per character, so the lowered rest from character i is the lowered
// whole from that character's start in it.
std::optional<std::size_t> first_match(const std::vector<CodePoint>& points, const std::u32string& query) {
  std::u32string lowered_text;
  lowered_text.reserve(points.size());
  std::vector<std::size_t> starts;
  starts.reserve(points.size());
  for (const auto& point : points) {
    starts.push_back(lowered_text.size());
    text_case::to_lower(point.value, lowered_text);
  }
  const std::u32string_view haystack(lowered_text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (haystack.substr(starts[i]).starts_with(query)) return i;
  }
  return std::nullopt;
}

std::string window_of(std::string_view text, const std::vector<CodePoint>& points, std::size_t index,
                      std::size_t width) {
  width = std::max<std::size_t>(width, 8);
  const std::size_t length = points.size();
  if (length <= width) return std::string(text);
  const std::size_t lead = width / 4;
  std::size_t start = index < lead ? 0 : index - lead;
  std::size_t end = start + width;
  if (end >= length) {
    start = length - width;
    end = length;
  }
  const std::size_t from = points[start].offset;
  const std::size_t to = end == length ? text.size() : points[end].offset;
  std::string out;
  if (start > 0) out += "…";
  out.append(text.substr(from, to - from));
  if (end < length) out += "…";
  return out;
}

}  // namespace

std::string like_pattern(std::string_view query) {
  std::string pattern = "%";
  pattern.reserve(query.size() + 2);
  for (const char c : query) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

SearchTerms search_terms(std::string_view query, std::size_t limit) {
  std::string pattern = like_pattern(query);
  if (pattern.size() <= limit) return {.pattern = std::move(pattern)};
  std::size_t kept = 0;
  for (std::size_t bytes = 2; kept < query.size();) {  // the two '%'
    const std::size_t length = core::util::decode_at(query, kept).length;
    const char c = query[kept];
    bytes += length + (c == '%' || c == '_' || c == '\\' ? 1 : 0);
    if (bytes > limit) break;
    kept += length;
  }
  std::string whole(query);
  std::ranges::transform(whole, whole.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return {.pattern = like_pattern(query.substr(0, kept)), .whole = std::move(whole)};
}

std::string snippet_around(std::string_view content, std::string_view query, std::size_t width) {
  const auto needle = lowered(text_case::decode(core::util::trim(query)));
  if (needle.empty()) return "";
  std::vector<CodePoint> points;
  const std::string collapsed = collapse_white_space(content, points);
  const auto at = first_match(points, needle);
  return window_of(collapsed, points, at.value_or(0), width);
}

std::string chars_window(std::string_view text, std::size_t index, std::size_t width) {
  return window_of(text, text_case::decode(text), index, width);
}

}  // namespace core::chat::search
