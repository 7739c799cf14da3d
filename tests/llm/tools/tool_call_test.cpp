/*
 * Checks that arguments_json turns a call's raw argument text into exactly one JSON value, or into
 * a Provider error that names the tool.
 */
#include "llm/tools/tool_call.h"

#include <gtest/gtest.h>

TEST(ToolCallArguments, ParseExactlyOneJsonDocument) {
  // Empty or blank text counts as an empty object. Arrays, strings, null and numbers pass as well,
  // so a caller that needs an object must check for one.
  const struct { std::string_view arguments; std::string_view json; } cases[] = {
      {"", "{}"}, {" \n\t ", "{}"}, {R"( {"a":1} )", R"({"a":1})"}, {"[1,2]", "[1,2]"},
      {R"("text")", R"("text")"}, {"null", "null"}, {"3", "3"},
  };
  for (const auto& c : cases) {
    llm::tools::ToolCall call{.id = "c1", .name = "notes", .arguments = std::string(c.arguments)};
    auto parsed = call.arguments_json();
    ASSERT_TRUE(parsed) << c.arguments << ": " << parsed.error().text();
    EXPECT_EQ(parsed->dump(), c.json) << c.arguments;
  }
}

TEST(ToolCallArguments, RefuseTextThatIsNotOneDocument) {
  for (std::string_view bad : {R"({"a":1} trailing)", R"({"a":)", "{} {}", "nope"}) {
    llm::tools::ToolCall call{.id = "c1", .name = "notes", .arguments = std::string(bad)};
    auto parsed = call.arguments_json();
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().kind, llm::LlmError::Kind::Provider);
    // Only the start is compared, which leaves the parser's own wording after the colon free to
    // change.
    EXPECT_TRUE(parsed.error().message.starts_with("the model called 'notes' with arguments that are not JSON: "))
        << parsed.error().message;
  }
}
