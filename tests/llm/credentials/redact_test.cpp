/*
 * Checks that a secret is replaced throughout a message, but only if it has at least four bytes
 * after trimming: "  abc  " is seven bytes long yet counts as three, so the message stays as it
 * was.
 */
#include "llm/credentials/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RedactSecret, ReplacesEveryOccurrenceOfSecretsOfFourBytesOrMore) {
  const struct {
    const char* message;
    const char* secret;
    const char* expected;
  } cases[] = {
      {"bad key sk-1234, really sk-1234", "sk-1234", "bad key [redacted], really [redacted]"},
      {"bad key sk-1234", "  sk-1234\n", "bad key [redacted]"},
      {"abcdabcd", "abcd", "[redacted][redacted]"},
      {"key abc is wrong", "abc", "key abc is wrong"},
      {"key abc is wrong", "  abc  ", "key abc is wrong"},
      {"nothing here", "", "nothing here"},
      {"no match", "sk-9999", "no match"},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so each row works on its own copy.
    std::string message = c.message;
    llm::credentials::redact_secret(message, c.secret);
    EXPECT_EQ(message, c.expected) << c.message << " / " << c.secret;
  }
}

}  // namespace
