/*
 * Feeds streamed steps to a ToolCallBuilder and checks the calls that finish returns. Deltas and
 * fragments are joined by their index, which also sets the order of the result, so calls may
 * arrive interleaved. The tests call finish on an rvalue, as the last use of the builder.
 */
#include "llm/provider/tool_call_builder.h"

#include <gtest/gtest.h>

namespace events = llm::provider::events;

TEST(ToolCallBuilder, AssemblesInterleavedCallsInIndexOrder) {
  llm::provider::ToolCallBuilder builder;
  const std::vector<events::StreamStep> steps = {
      events::ToolCallDelta{.id = "b", .name = "search", .arguments = "", .index = 2},
      events::Text{.text = "ignored"},
      events::ToolCallDelta{.id = "a", .name = "notes", .arguments = R"({"p":)", .index = 0},
      events::ArgumentFragment{.index = 2, .text = R"({"q":"x"})"},
      events::ArgumentFragment{.index = 0, .text = R"(1})"},
      events::BlockEnd{.index = 0},
      // A later delta with empty texts keeps the id and name, and only adds its arguments.
      events::ToolCallDelta{.id = "", .name = "", .arguments = " ", .index = 0},
      events::Finish{.reason = events::FinishReason::ToolCalls},
  };
  for (const auto& step : steps) builder.apply(step);
  // Index 0 gathers {"p": and 1} and then a single space, yet the expected text has no trailing
  // space, so finish has to trim the arguments.
  const std::vector<llm::tools::ToolCall> expected = {
      {.id = "a", .name = "notes", .arguments = R"({"p":1})"},
      {.id = "b", .name = "search", .arguments = R"({"q":"x"})"},
  };
  EXPECT_EQ(std::move(builder).finish(), expected);
}

TEST(ToolCallBuilder, FillsMissingIdsAndArgumentsAndDropsNamelessCalls) {
  llm::provider::ToolCallBuilder builder;
  builder.apply(events::ArgumentFragment{.index = 1, .text = R"({"orphan":true})"});
  builder.apply(events::ToolCallDelta{.name = "notes", .arguments = "  \n", .index = 7});
  builder.apply(events::ToolCallDelta{.id = "first", .index = 3});
  builder.apply(events::ToolCallDelta{.id = "second", .name = "late_name", .index = 3});
  // Index 1 never receives a name and is left out. Index 3 keeps the later id and comes before 7,
  // whose missing id is made from its index. Blank arguments become {}.
  const std::vector<llm::tools::ToolCall> expected = {
      {.id = "second", .name = "late_name", .arguments = "{}"},
      {.id = "call_7", .name = "notes", .arguments = "{}"},
  };
  EXPECT_EQ(std::move(builder).finish(), expected);
  EXPECT_TRUE(llm::provider::ToolCallBuilder().finish().empty());
}
