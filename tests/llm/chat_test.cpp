/*
 * Checks that with_system replaces the system text and leaves the messages alone.
 */
#include "llm/chat.h"

#include <gtest/gtest.h>

TEST(ChatRequest, WithSystemKeepsOnlyTheLastText) {
  llm::ChatRequest request{.messages = {{.role = llm::ChatRole::User, .content = "hi"}}};
  const llm::ChatRequest first = request.with_system("one");
  const llm::ChatRequest second = first.with_system("two");
  EXPECT_EQ(second.system, "two");
  EXPECT_EQ(first.system, "one");  // the lvalue form copies
  EXPECT_EQ(second.messages, request.messages);
  // Must stay last: request is moved from here.
  EXPECT_EQ(std::move(request).with_system("x").with_system("y").system, "y");
}
