#include "desktop_commands/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

class ReplyText : public test_support::DispatchTest {
 protected:
  // What the bridge sent before answers were written from the records: the answer's tree
  // wrapped in {"ok"} or {"error"}, dumped with invalid UTF-8 replaced.
  std::string tree_reply(std::string_view name, std::string_view args) {
    const auto answer = call(name, args);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (answer) body["ok"] = *answer;
    else body["error"] = answer.error();
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
};

// Messages whose text the writer copies or escapes, and each way a call
// fails, reach the page in the bytes the tree gave (each call here answers alike twice).
TEST_F(ReplyText, WritesEveryAnswerInTheBytesOfItsTree) {
  const std::string id = ok("chat_thread_create", R"({"title":"t \"q\" é"})")["thread_id"].get<std::string>();
  const std::vector<std::string> texts = {
      "plain", "a \"quote\" and \\ back", "\b\f\n\r\t\x01\x1f\x7f", "é 東京 😀 \u2028", std::string(3000, 'x')};
  for (const auto& text : texts)
    ok("chat_message_append", json{{"threadId", id}, {"role", "user"}, {"content", text}}.dump());
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"chat_thread_messages", json{{"threadId", id}}.dump()},
      {"chat_threads_list", "{}"},
      {"chat_threads_search", R"({"query":"t"})"},
      {"chat_thread_messages", "{}"},
      {"chat_thread_messages", R"({"threadId":"no-such-thread"})"},
      {"chat_thread_messages", R"({"threadId":"a","threadId":"b"})"},
      {"chat_thread_rename", json{{"threadId", id}, {"title", "new"}}.dump()},
      {"llm_key_set", R"({"providerId":"absent","key":"k"})"},
      {"preference_list", "{}"},
      {"palette_list", "{}"},
      {"palette_schema", "{}"},
      {"llm_oauth_cancel", R"({"providerId":"x"})"},
      {"chat_threads_listx", "{}"},
  };
  for (const auto& [name, args] : calls) {
    const std::string written = bridge_reply(name, args);
    EXPECT_EQ(written, tree_reply(name, args)) << name << " " << args;
  }
}

}  // namespace
