// The text side of thread search: the LIKE pattern of a query and the snippet shown
// around the first match. All counts are in characters (Unicode scalar values).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::chat::search {

inline constexpr std::size_t SNIPPET_WIDTH = 120;

// "%" + the query with '%', '_' and '\' escaped by '\' + "%", for LIKE ... ESCAPE '\'.
std::string like_pattern(std::string_view query);

// What the search binds for a query: its LIKE pattern when that is at most `limit` bytes, the
// longest SQLite matches; otherwise the pattern of the query's longest leading part that fits,
// and the whole query with ASCII letters lowered, which instr() finds in the lowered text of
// each candidate (as LIKE folds only ASCII). So a query of any length is answered.
struct SearchTerms {
  std::string pattern = {};
  std::optional<std::string> whole = {};  // none: the pattern alone decides
};
SearchTerms search_terms(std::string_view query, std::size_t limit);

// The content with white space collapsed, windowed around the first case-insensitive match of
// the query (or its start when there is none); "" for a blank query.
std::string snippet_around(std::string_view content, std::string_view query, std::size_t width);

// At most `width` (at least 8) characters of text starting width/4 before `index`, with "…"
// where text was cut off.
std::string chars_window(std::string_view text, std::size_t index, std::size_t width);

}  // namespace core::chat::search
