/*
 * Checks that each way of building an error puts its own fixed prefix before the message when
 * shown as text.
 */
#include "llm/llm_error.h"

#include <gtest/gtest.h>

TEST(LlmError, DisplayTextStartsWithTheKindsPrefix) {
  const struct { llm::LlmError error; std::string_view text; } cases[] = {
      {llm::LlmError::config("no model"), "provider is not configured: no model"},
      {llm::LlmError::credential("provider id must not be empty"),
       "credential problem: provider id must not be empty"},
      {llm::LlmError::transport("timed out"), "could not complete the request: timed out"},
      {llm::LlmError::http(401, "bad key"), "the provider refused the request (HTTP 401): bad key"},
      {llm::LlmError::provider("overloaded"), "the provider reported an error: overloaded"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
  // The HTTP status is kept as a number too, so callers need not read it out of the text.
  EXPECT_EQ(llm::LlmError::http(503, "x").status, 503);
}
