/*
 * Checks that token text is accepted only as one JSON object, and that a refusal tells the user
 * what to pass. Token names and value types are not judged at this stage.
 */
#include "vellumo/tokens.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseTokens, ReturnsTheObjectUnchanged) {
  auto tokens = tokens::parse_tokens(" \n{\"accent\":\"#c77d4c\",\"nonsense\":3}\t");
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(*tokens, (nlohmann::json{{"accent", "#c77d4c"}, {"nonsense", 3}}));
  EXPECT_EQ(tokens::parse_tokens("{}"), nlohmann::json::object());
}

// Valid JSON of another type gets one fixed message, while text that does not parse gets the
// parser's own words between a fixed start and a fixed hint. "{} {}" belongs to the second kind,
// because anything after the first object is a parse error.
TEST(ParseTokens, RefusesAnythingButOneJsonObject) {
  const std::string not_object = "--tokens must be a JSON object of token → #rrggbb";
  for (const char* text : {"[1]", "\"#c77d4c\"", "null", "7"}) {
    auto tokens = tokens::parse_tokens(text);
    ASSERT_FALSE(tokens) << text;
    EXPECT_EQ(tokens.error(), not_object) << text;
  }
  for (const char* text : {"", "{", "accent", "{} {}", "{\"a\":1} x"}) {
    auto tokens = tokens::parse_tokens(text);
    ASSERT_FALSE(tokens) << text;
    EXPECT_TRUE(tokens.error().starts_with("--tokens is not valid JSON: [json.exception.parse_error")) << tokens.error();
    EXPECT_TRUE(tokens.error().ends_with(" — pass an object like '{\"accent\":\"#c77d4c\"}'")) << tokens.error();
  }
  // A million levels used to crash the palette write that copied the value.
  auto deep = tokens::parse_tokens("{\"accent\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}");
  // Too much nesting has a message of its own without parser wording, so it can be compared whole.
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(),
            "--tokens is not valid JSON: nesting is deeper than 128 levels — pass an object like '{\"accent\":\"#c77d4c\"}'");
}

}  // namespace
