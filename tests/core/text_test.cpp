#include "core/util/text.h"

#include <gtest/gtest.h>

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct { std::string_view in, out; } cases[] = {
      {"  a b  ", "a b"}, {"\t\n\r x \v\f", "x"}, {"\u00a0x\u3000", "x"}, {"\u2028\u2003", ""},
      {"", ""}, {"é", "é"}, {"\u200b x", "\u200b x"},  // zero-width space is not white space
      {"{} \u3000", "{}"}, {"\u0085{}", "{}"}, {"~", "~"}, {"!x!", "!x!"},  // white space at one end, or none
  };
  for (const auto& c : cases) EXPECT_EQ(core::util::trim(c.in), c.out) << c.in;
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  EXPECT_EQ(core::util::utf8_prefix("aé", 2), "a");
  EXPECT_EQ(core::util::utf8_prefix("aé", 3), "aé");
  EXPECT_EQ(core::util::utf8_first_chars("héllo", 2), "hé");
  EXPECT_EQ(core::util::utf8_length("héllo€"), 6u);
}

TEST(Excerpt, QuotesAtMostTwoHundredCharacters) {
  EXPECT_EQ(core::util::excerpt(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(core::util::excerpt(std::string(10'000'000, 'x')), std::string(200, 'x') + "…");
  std::string thai;
  for (int i = 0; i < 201; ++i) thai += "ก";
  EXPECT_EQ(core::util::utf8_length(core::util::excerpt(thai)), 201u);  // 200 kept, then the ellipsis
}

TEST(QuotedPath, IsWholeUpToTheLongestPathAndKeepsHeadAndTailBeyond) {
  const std::string longest = "/" + std::string(4094, 'p') + "z";
  // The head's cut falls inside the "é", the tail's on the emoji's second byte.
  const std::string split = std::string(2047, 'h') + "é" + std::string(10, 'm') + "😀" + std::string(2045, 't');
  const struct { std::string in, out; } cases[] = {
      {"", ""},
      {longest, longest},
      {longest + "!", "/" + std::string(2047, 'p') + "…" + std::string(2046, 'p') + "z!"},
      {split, std::string(2047, 'h') + "…" + std::string(2045, 't')},
      {std::string(5000, '\x80'), std::string(2045, '\x80') + "…" + std::string(2045, '\x80')},  // bytes that are no text
  };
  for (const auto& c : cases) EXPECT_EQ(core::util::quoted_path(c.in), c.out) << c.in.size();
}

TEST(MaskedAddress, HidesEverySpellingOfASecretInAnAddress) {
  const struct { std::string_view in, out; } cases[] = {
      {"https://user:hunter2@github.com/a/b", "https://user:***@github.com/a/b"},
      {"https://ghp_token@github.com/a/b", "https://***@github.com/a/b"},
      {"https://u:p@w@host?q", "https://u:***@host?q"},
      {"http://:secret@host", "http://:***@host"},
      {"user:pw@github.com/a/b", "user:***@github.com/a/b"},
      {"HTTPS://u:secret@github.com/o/r", "HTTPS://u:***@github.com/o/r"},
      {"https:/u:secret@github.com/o/r", "https:/u:***@github.com/o/r"},
      {"https:u:secret@github.com/o/r", "https:u:***@github.com/o/r"},
      {"https:///ghp_token@github.com/o/r", "https:///***@github.com/o/r"},
      {"https:\\\\u:secret@github.com\\o\\r", "https:\\\\u:***@github.com\\o\\r"},
      {"https://github.com/o/r?access_token=ghp_x", "https://github.com/o/r?access_token=***"},
      {"https://github.com/o/r.git?token=ghp_x&ref=main", "https://github.com/o/r.git?token=***&ref=***"},
      {"https://host/v1?key=k;sig=s#access_token=t", "https://host/v1?key=***;sig=***#access_token=***"},
      {"https://u:p@host?token=t", "https://u:***@host?token=***"},
      {"github.com/o/r?token=t", "github.com/o/r?token=***"},
      {"https://host/?flag&empty=", "https://host/?flag&empty="},
      {"https://github.com/o/r#readme", "https://github.com/o/r#readme"},
      {"git@github.com:a/b.git", "git@github.com:a/b.git"},
      {"https://github.com/a/b@main", "https://github.com/a/b@main"},
      {"https://github.com/a/b", "https://github.com/a/b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::util::masked_address(c.in), c.out) << c.in;
}

TEST(Utf8, OneStrictReadingOfMalformedBytes) {
  // Overlong forms, surrogates, values past U+10FFFF and cut sequences are malformed everywhere:
  // each byte reads as one U+FFFD, counts as one character and is never white space.
  const struct { std::string_view in; bool valid; std::size_t length; std::string_view lossy; } cases[] = {
      {"héllo", true, 5, "héllo"},
      {"\xC0\xA0", false, 2, "\uFFFD\uFFFD"},          // overlong space
      {"\xE0\x80\xAF", false, 3, "\uFFFD\uFFFD\uFFFD"},  // overlong slash
      {"\xED\xA0\x80", false, 3, "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", false, 4, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\xE2\x82", false, 3, "a\uFFFD\uFFFD"},
      {"\uFFFD", true, 1, "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::util::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(core::util::utf8_length(c.in), c.length) << c.in;
    EXPECT_EQ(core::util::lossy_utf8(c.in), c.lossy) << c.in;
  }
  EXPECT_EQ(core::util::trim("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
}
