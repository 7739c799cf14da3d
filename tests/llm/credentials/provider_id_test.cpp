/*
 * Checks the rule for provider ids, first through the validating function and then through the
 * parser that keeps the trimmed id. Surrounding blanks are dropped before the other checks, then
 * emptiness, length and the allowed characters are judged.
 */
#include "llm/credentials/provider_id.h"

#include <gtest/gtest.h>

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ValidateProviderId, AcceptsOrRefusesWithTheRuleText) {
  // Starts with the quote that closes the id, so a row supplies the opening quote and the trimmed
  // id: " my provider " is reported as 'my provider'.
  const std::string only = "' may only contain lowercase letters, digits, '-', '_' and '.'";
  const struct {
    std::string id;
    std::string error;  // empty: accepted
  } cases[] = {
      {"openai", ""},
      {"  openai \t", ""},
      {repeat("a", 64), ""},
      {"...", ""},
      {"-", ""},
      {"a_b.c-9", ""},
      {"", "provider id must not be empty"},
      {" \u00a0 ", "provider id must not be empty"},
      {repeat("a", 65), "provider id must be at most 64 characters"},
      {".", "provider id '.' is not a valid name"},
      {" .. ", "provider id '..' is not a valid name"},
      {"OpenAI", "provider id 'OpenAI" + only},
      {" my provider ", "provider id 'my provider" + only},
      {"a/b", "provider id 'a/b" + only},
      // Length counts characters: 40 two-byte letters are short enough but not allowed letters.
      {repeat("\u00e9", 40), "provider id '" + repeat("\u00e9", 40) + only},
      {repeat("\u00e9", 65), "provider id must be at most 64 characters"},
  };
  // The 64 and 65 letter rows sit on either side of the limit. Forty two-byte letters take 80
  // bytes yet pass the length check, while 65 of them fail it before their letters are judged.
  for (const auto& c : cases) {
    const auto result = llm::credentials::validate_provider_id(c.id);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << "'" << c.id << "': " << result.error().text();
      continue;
    }
    ASSERT_FALSE(result) << "'" << c.id << "'";
    EXPECT_EQ(result.error().kind, llm::LlmError::Kind::Credential);
    EXPECT_EQ(result.error().text(), "credential problem: " + c.error);
  }
}

// The parsed id holds the trimmed text, and a refusal quotes the trimmed text too.
TEST(ProviderIdParse, KeepsTheTrimmedIdOrTheRulesRefusal) {
  const auto parsed = llm::credentials::ProviderId::parse(" \topenai  ");
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->text(), "openai");
  const auto refused = llm::credentials::ProviderId::parse(" a/b ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "credential problem: provider id 'a/b' may only contain lowercase letters, digits, '-', '_' and '.'");
}

}  // namespace
