/*
 * Holds the JSON parser to nlohmann's values and error words, and to the limits it adds: 128
 * levels of nesting, short UTF-8 quotes in faults and a refusal of NUL bytes. A parse returns
 * either the value or an error text, where nlohmann would throw. Several tests run nlohmann on the
 * same input and compare, so its wording is not copied here. An optional callback hears of object
 * keys while the text is read.
 */
#include "core/json/parse.h"

#include "core/util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A depth of 2 gives "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonParse, AcceptsNestingUpToTheCapAndRefusesDeeper) {
  EXPECT_TRUE(core::json::parse(nested(128)));
  // Objects and arrays share one count: the object is one level and the 127 arrays inside it make
  // 128.
  EXPECT_TRUE(core::json::parse("{\"a\":" + nested(127) + "}"));

  auto deeper = core::json::parse(nested(129));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error(), "nesting is deeper than 128 levels");
}

TEST(JsonParse, RefusesAMillionLevelsWithoutCrashing) {
  // The text is complete and well formed, so depth is the only ground for refusing it. Code that
  // descended by recursion through a million levels would exhaust the stack.
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += "{\"k\":";
    return text + "1" + std::string(1'000'000, '}');
  }();
  for (const std::string& text : {nested(1'000'000), objects}) {
    auto parsed = core::json::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "nesting is deeper than 128 levels");
  }
}

TEST(JsonParse, RefusesAsNlohmannDoesAndKeepsItsWords) {
  // "2e308" is valid JSON but too large for a double, so nlohmann throws a range error and not a
  // parse error. The catch below therefore takes the common base class.
  for (std::string_view text : {"", "{} x", "[1,]", "{\"a\" 1}", "\"\\udc00\"", "nul", "2e308"}) {
    auto parsed = core::json::parse(text);
    ASSERT_FALSE(parsed) << text;
    try {
      const auto accepted = nlohmann::json::parse(text);
      ADD_FAILURE() << "nlohmann accepted " << text << " as " << accepted.dump();
    } catch (const nlohmann::json::exception& e) {
      EXPECT_EQ(parsed.error(), e.what());
    }
  }
}

// The fault quotes where reading stopped: outside bytes, such as a model's curly quote cut to its
// first byte or an unclosed string of a megabyte. The quote is UTF-8 and at most 200 characters.
TEST(JsonParse, QuotesWhereItStoppedAsBriefUtf8) {
  // In the third case the opening quote and 199 letters make up the 200 characters, and an
  // ellipsis stands for the rest.
  const struct {
    std::string text;
    std::string last_read;
  } cases[] = {
      {"{\"path\": \xe2\x80\x9cindex.html\xe2\x80\x9d}", "last read: '\"path\": \xef\xbf\xbd'"},
      {"[\"\xc3\xa9\xff\"]", "last read: '\"\xc3\xa9\xef\xbf\xbd'"},
      {"{\"content\": \"" + std::string(1 << 20, 'x'), "last read: '\"" + std::string(199, 'x') + "\xe2\x80\xa6'"},
  };
  for (const auto& c : cases) {
    auto parsed = core::json::parse(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(core::util::is_valid_utf8(parsed.error())) << parsed.error();
    EXPECT_NE(parsed.error().find(c.last_read), std::string::npos) << parsed.error();
    EXPECT_LT(parsed.error().size(), 400u);
  }
}

// nlohmann alone would read the text up to the NUL and stop there, taking it for the end.
TEST(JsonParse, NamesWhereANulStands) {
  // The lengths are given because a string built from a bare literal would end at the first NUL.
  // In the first text seven characters come before it, hence column 8; the second counts its
  // columns anew after the line break.
  const struct { std::string text; std::string_view fault; } cases[] = {
      {std::string("{\"a\":1}\0 x", 10), "parse error at line 1, column 8: "},
      {std::string("{\n  \"a\": \"\0\"}", 13), "parse error at line 2, column 9: "},
  };
  for (const auto& c : cases) {
    auto parsed = core::json::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), std::string(c.fault) + "a NUL byte is not JSON text (a string writes it as \\u0000)");
  }
}

TEST(JsonParse, ReadsValuesAsNlohmannDoes) {
  // The key "a" occurs twice and the later value wins, so the 7 replaces the whole object.
  auto parsed = core::json::parse(" {\"b\":[1,-2,3.5,true,null],\"a\":{\"x\":\"y\"},\"a\":7} ");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, nlohmann::json::parse(R"({"a":7,"b":[1,-2,3.5,true,null]})"));
}

TEST(JsonParse, ReportsEachKeyWithItsDepth) {
  std::vector<std::pair<std::size_t, std::string>> seen;
  // Keys arrive in the order of the text, with the outermost object at depth 1. The repeated
  // "kind" is reported both times, so a caller can notice duplicates that the parsed value no
  // longer shows.
  auto parsed = core::json::parse(R"({"kind":"x","inner":{"kind":1},"kind":"y"})",
                                  [&](std::size_t depth, std::string_view key) { seen.emplace_back(depth, key); });
  ASSERT_TRUE(parsed) << parsed.error();
  const std::vector<std::pair<std::size_t, std::string>> expected = {{1, "kind"}, {1, "inner"}, {2, "kind"}, {1, "kind"}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
