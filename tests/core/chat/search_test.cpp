// The text side of thread search: LIKE patterns and snippet windows, counted in characters.
#include "core/chat/search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using core::chat::search::chars_window;
using core::chat::search::like_pattern;
using core::chat::search::snippet_around;

// Characters that name their own position: "a" for 0-9, "b" for 10-19, ..., so a window's
// bounds show in its text.
std::string numbered(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + (i / 10) % 26));
  return text;
}

TEST(LikePattern, EscapesOnlyTheWildcardsAndTheEscape) {
  const struct { std::string_view query; std::string_view pattern; } cases[] = {
      {"hello", "%hello%"}, {"50%", "%50\\%%"}, {"a_b", "%a\\_b%"}, {"c:\\x", "%c:\\\\x%"}, {"é*?", "%é*?%"}};
  for (const auto& c : cases) EXPECT_EQ(like_pattern(c.query), c.pattern) << c.query;
}

TEST(SearchTerms, AQueryPastThePatternLimitKeepsTheLeadingPartThatFitsAndTheWholeQueryLowered) {
  const struct { std::string_view query; std::size_t limit; std::string_view pattern; std::optional<std::string> whole; } cases[] = {
      {"Ab%", 6, "%Ab\\%%", std::nullopt},  // exactly at the limit
      {"Ab%", 5, "%Ab%", "ab%"},            // the escape does not fit with its '%'
      {"aéB", 4, "%a%", "aéb"},             // a character is never cut; only ASCII is lowered
      {"É", 3, "%%", "É"},
  };
  for (const auto& c : cases) {
    const auto terms = core::chat::search::search_terms(c.query, c.limit);
    EXPECT_EQ(terms.pattern, c.pattern) << c.query << " " << c.limit;
    EXPECT_EQ(terms.whole, c.whole) << c.query << " " << c.limit;
  }
}

TEST(SnippetAround, WindowsAroundTheMatchWithEllipses) {
  std::string text = numbered(500);
  text.replace(200, 6, "needle");
  const auto middle = snippet_around(text, "NEEDLE", 120);
  EXPECT_EQ(middle, "…" + text.substr(170, 120) + "…");

  text = numbered(500);
  text.replace(450, 6, "needle");
  EXPECT_EQ(snippet_around(text, "needle", 120), "…" + text.substr(380));
}

TEST(SnippetAround, ShortTextIsWholeWithWhiteSpaceCollapsed) {
  EXPECT_EQ(snippet_around("  first\n\n\tsecond \u00A0 third  ", "second", 120), "first second third");
  // Without a match the window starts at the beginning.
  const std::string long_text = numbered(300);
  EXPECT_EQ(snippet_around(long_text, "not there", 120), long_text.substr(0, 120) + "…");
}

TEST(SnippetAround, BlankQueryGivesNothing) {
  EXPECT_EQ(snippet_around("some text", "   ", 120), "");
  EXPECT_EQ(snippet_around("", "x", 120), "");
}

TEST(SnippetAround, CountsCharactersAndFoldsCaseBeyondAscii) {
  // 200 two-byte characters, then the match: a byte count would put the window elsewhere and
  // could cut a character in half.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "é";
  text += "ÉCOLE";
  for (int i = 0; i < 200; ++i) text += "ж";
  std::string expected = "…";
  for (int i = 0; i < 30; ++i) expected += "é";
  expected += "ÉCOLE";
  for (int i = 0; i < 85; ++i) expected += "ж";
  expected += "…";
  EXPECT_EQ(snippet_around(text, "école", 120), expected);
}

TEST(SnippetAround, KeepsMalformedBytesAsOneCharacterEach) {
  EXPECT_EQ(snippet_around("\xFF \u3000\u0085 \xC3x\t", "x", 120), "\xFF \xC3x");
  EXPECT_EQ(snippet_around(std::string(300, '\xFF') + " x", "X", 120), "…" + std::string(118, '\xFF') + " x");
}

TEST(CharsWindow, WidthIsAtLeastEight) {
  EXPECT_EQ(chars_window("abcdefghijkl", 6, 2), "…efghijkl");
  EXPECT_EQ(chars_window("abcdefgh", 3, 2), "abcdefgh");
  EXPECT_EQ(chars_window("", 0, 120), "");
}

}  // namespace
