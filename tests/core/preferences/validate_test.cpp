// The preference rules: keys, values, sources and the reply-language id.
#include "core/preferences/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace core::preferences;

// A refused Check holds its message as the error, so both outcomes become one string that the
// tables can compare.
std::string refusal(const Check& check) { return check ? "accepted" : check.error(); }

TEST(PreferenceKey, RefusesBlankPaddedLongAndUnknownKeys) {
  std::string thirty_three_byte;
  // Thirty characters but 90 bytes: a limit of 64 counted in bytes would refuse this key as too
  // long, while counting characters lets it through to the vocabulary check.
  for (int i = 0; i < 30; ++i) thirty_three_byte += "\xe0\xb8\x81";  // Thai ko kai: 3 bytes, 1 character
  // The order of the rules shows in the messages: three spaces count as empty, not as padded, and
  // 65 letters are refused for length although the key is unknown as well.
  const struct {
    std::string key;
    std::string refusal;
  } cases[] = {
      {"chat_language", "accepted"},
      {"", "a preference needs a key — an empty key is a row nothing can ask for"},
      {"   ", "a preference needs a key — an empty key is a row nothing can ask for"},
      {" chat_language", "the preference key ' chat_language' carries surrounding whitespace"},
      {std::string(65, 'k'), "the preference key is 65 characters; a key stops at 64"},
      {thirty_three_byte, "unknown preference key '" + thirty_three_byte + "'; the vocabulary is chat_language"},
      {"theme", "unknown preference key 'theme'; the vocabulary is chat_language"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(validate_key(c.key)), c.refusal) << c.key;
}

TEST(LanguageValue, AcceptsAutoTwoLettersOrOneShortSubtag) {
  // Apart from auto, a value starts with exactly two lowercase letters. The subtag after the
  // hyphen may hold digits, and its length is tested at both ends: 2 and 8 characters pass, 1 and
  // 9 do not.
  const struct {
    std::string value;
    bool ok;
  } cases[] = {
      {"auto", true},  {"en", true},          {"th", true},    {"pt-br", true},         {"zh-hant", true},
      {"en-x1", true}, {"en-abcdefgh", true}, {"EN", false},   {"en-US", false},        {"eng", false},
      {"e", false},    {"en-", false},        {"en-a", false}, {"en-abcdefghi", false}, {"en-us-x", false},
      {"e1", false},   {"eng-us", false},     {"", false},     {"Auto", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_language_value(c.value), c.ok) << c.value;
}

TEST(PreferenceValue, TestsBlanknessWhitespaceAndLengthBeforeTheLanguageRule) {
  const std::string language_refusal =
      "'EN' is not a reply language: write \"auto\" to match the human, or a lowercase language id such as \"th\"";
  // Several values break more than one rule, and the expected message tells which is tested first:
  // 4001 letters are no language id either, yet the length is what gets reported. The unknown key
  // theme is refused here too, with a shorter message than validate_key gives.
  const struct {
    std::string key;
    std::string value;
    std::string refusal;
  } cases[] = {
      {"chat_language", "pt-br", "accepted"},
      {"chat_language", " ",
       "preference 'chat_language' needs a value — an empty one forgets nothing and means nothing"},
      {"chat_language", "en ", "the value for 'chat_language' carries surrounding whitespace"},
      {"chat_language", std::string(4001, 'e'),
       "the value for 'chat_language' is 4001 characters; a value stops at 4000"},
      {"chat_language", "EN", language_refusal},
      {"theme", "dark", "unknown preference key 'theme'"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(validate_value(c.key, c.value)), c.refusal) << c.value;
}

TEST(PreferenceSource, AcceptsExactlyHumanAndLumo) {
  for (const std::string source : {"human", "lumo"}) EXPECT_TRUE(validate_source(source)) << source;
  // The loop variable is a std::string so that the expected message can be joined with +. Empty
  // and padded sources get the same message as unknown ones, with no wording of their own.
  for (const std::string source : {"Human", "LUMO", "", " human"})
    EXPECT_EQ(refusal(validate_source(source)),
              "'" + source + "' is not a preference source; the vocabulary is human, lumo");
}

}  // namespace
