/*
 * Checks that dialect and sign-in kind names turn into text and back unchanged, and that unknown
 * text gives nullopt.
 */
#include "llm/chat.h"
#include "llm/dialect.h"

#include <gtest/gtest.h>

TEST(WireNames, RoundTripAndRefuseUnknownText) {
  for (auto d : {llm::Dialect::OpenAiCompatible, llm::Dialect::Anthropic}) {
    EXPECT_EQ(llm::parse_dialect(llm::dialect_name(d)), d);
  }
  for (auto k : {llm::AuthKind::ApiKey, llm::AuthKind::OAuth}) {
    EXPECT_EQ(llm::parse_auth_kind(llm::auth_kind_name(k)), k);
  }
  EXPECT_EQ(llm::dialect_name(llm::Dialect::OpenAiCompatible), "openai-compatible");
  EXPECT_EQ(llm::auth_kind_name(llm::AuthKind::ApiKey), "api_key");
  // Matching is exact: neither a capital letter nor a leading blank is forgiven.
  EXPECT_EQ(llm::parse_dialect("Anthropic"), std::nullopt);
  EXPECT_EQ(llm::parse_auth_kind(" oauth"), std::nullopt);
  EXPECT_EQ(llm::parse_role("tool"), llm::ChatRole::Tool);
  EXPECT_EQ(llm::parse_role("bot"), std::nullopt);
}
