#include "core/util/text.h"

#include <gtest/gtest.h>

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct { std::string_view in, out; } cases[] = {
      {"  a b  ", "a b"}, {"\t\n\r x \v\f", "x"}, {"\u00a0x\u3000", "x"}, {"\u2028\u2003", ""},
      {"", ""}, {"é", "é"}, {"\u200b x", "\u200b x"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(util::trim(c.in), c.out) << c.in;
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  EXPECT_EQ(util::utf8_prefix("aé", 2), "a");
  EXPECT_EQ(util::utf8_prefix("aé", 3), "aé");
  EXPECT_EQ(util::utf8_first_chars("héllo", 2), "hé");
  EXPECT_EQ(util::utf8_length("héllo€"), 6u);
}
