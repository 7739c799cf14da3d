// The text side of thread search: the LIKE pattern of a query and the snippet shown
// around the first match. All counts are in characters (Unicode scalar values).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::chat::search {

inline constexpr std::size_t SNIPPET_WIDTH = 120;

// "%" + the query with '%', '_' and '\' escaped by '\' + "%", for LIKE ... ESCAPE '\'.
std::string like_pattern(std::string_view query);

// The content with white space collapsed, windowed around the first case-insensitive match of
// the query (or its start when there is none); "" for a blank query.
std::string snippet_around(std::string_view content, std::string_view query, std::size_t width);

// At most `width` (at least 8) characters of text starting width/4 before `index`, with "…"
// where text was cut off.
std::string chars_window(std::string_view text, std::size_t index, std::size_t width);

}  // namespace core::chat::search
