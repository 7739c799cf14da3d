// The bridge's first decision: who sent a message, before what its arguments hold.
#include "desktop_commands/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PageMessages : public test_support::DispatchTest {};

TEST_F(PageMessages, AFrameWithoutTheTokenGetsOnlyTheRefusalWhateverItSent) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string strangers[] = {
      R"({"token":"U","cmd":"chat_thread_messages","args":{"threadId":"\ud800"}})",
      R"({"cmd":"chat_thread_messages","args":{"threadId":1e400}})",
      R"({"token":"TT","cmd":"chat_read_context_file","args":{"path":)" + deep + "}}",
      R"({"cmd":"chat_read_context_file","args":{"path":"\ud800"},"token":"T"})",  // the token after the fault
      R"({"token":"\ud800","cmd":"palette_schema"})",
      R"({"token":"T","token":"T","cmd":"palette_schema"})",
      R"({"token":"T","cmd":5})",
      R"(["T","palette_schema"])",
      "\"\\ud800\"",
      "",
  };
  for (const auto& message : strangers)
    EXPECT_EQ(page_call(message), std::unexpected(std::string(desktop_commands::REFUSED_SENDER))) << message;
  EXPECT_TRUE(page_call(R"({"token":"T","cmd":"palette_schema"})"));
}

// Keys read before the fault still serve and keys a command does not read are ignored, as for
// a message that reads whole; a key the command needs after the fault is refused by the fault.
TEST_F(PageMessages, OnlyAKeyTheCommandReadsAtOrAfterTheFaultRefusesIt) {
  const auto context_file = [&](std::string_view args) {
    return page_call(std::string(R"({"token":"T","cmd":"chat_read_context_file","args":)") + std::string(args) + "}");
  };
  const auto overflow = "number overflow parsing '1e400'";
  EXPECT_TRUE(page_call(R"({"token":"T","cmd":"palette_schema","args":{"x":"\ud800"}})"));
  const auto read = context_file(R"({"path":"/no/such/file","junk":1e400})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().find("invalid args"), std::string::npos) << read.error();
  EXPECT_EQ(context_file(R"({"junk":1e400,"path":"/no/such/file"})"),
            std::unexpected(std::string("invalid args `junk` for command `chat_read_context_file`: [json.exception."
                                        "out_of_range.406] ") + overflow));
  EXPECT_EQ(context_file("1e400"),
            std::unexpected(std::string("invalid args `path` for command `chat_read_context_file`: [json.exception."
                                        "out_of_range.406] ") + overflow));
}

// The page's number for a call that wants its newest rows first is a whole number or nothing.
TEST_F(PageMessages, ANewestCallIsReadAsAWholeNumber) {
  const auto newest = [](std::string_view tail) {
    const auto read = desktop_commands::read_page_message(
        std::string(R"({"token":"T","cmd":"chat_thread_messages","args":{"threadId":"x"})") + std::string(tail) + "}", "T", "cmd");
    EXPECT_TRUE(read) << tail;
    return read ? read->newest_call : std::nullopt;
  };
  EXPECT_EQ(newest(R"(,"newest":7)"), 7u);
  for (const std::string_view tail : {"", R"(,"newest":-1)", R"(,"newest":1.5)", R"(,"newest":"7")", R"(,"newest":null)"})
    EXPECT_EQ(newest(tail), std::nullopt) << tail;
}

}  // namespace
