// Message operations: appending turns, the Markdown transcript and exporting it to a file.
#include "driver/chat_messages.h"

#include "support/services_test.h"
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace message_ops = driver::chat_messages;
using core::chat::ChatMessageRow;

class ChatMessagesOps : public test_support::ServicesTest {
 protected:
  void SetUp() override {
    test_support::ServicesTest::SetUp();
    ASSERT_TRUE(core::chat::chat_thread_create(store(), "t", "Trip plans", 1));
  }
  std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

ChatMessageRow message(std::string role, std::string content, std::string meta = "") {
  return {.role = std::move(role), .content = std::move(content), .meta_json = std::move(meta)};
}

TEST_F(ChatMessagesOps, AppendNeedsTextButStoresItUntrimmed) {
  auto blank = message_ops::chat_message_append_with_meta(services(), {.thread_id = "t", .role = "user", .content = " \n\t "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "a chat turn must have text");
  auto kept = message_ops::chat_message_append_with_meta(services(), {.thread_id = "t", .role = "user", .content = "   indented\n"});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->content, "   indented\n");
  auto listed = message_ops::chat_thread_messages(services(), {.thread_id = "t"});
  ASSERT_TRUE(listed && listed->size() == 1);
  EXPECT_EQ(listed->front().content, "   indented\n");
  EXPECT_TRUE(message_ops::chat_thread_messages(services(), {.thread_id = "missing"}).value().empty());
}

TEST_F(ChatMessagesOps, StoreRefusalsArriveAsTheirDisplayText) {
  auto role = message_ops::chat_message_append_with_meta(services(), {.thread_id = "t", .role = "bot", .content = "hi"});
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), store_text("unknown chat role 'bot' — this transcript stores system | user | assistant | tool"));
  auto truncate = message_ops::chat_messages_truncate(services(), {.thread_id = "ghost", .keep_seq = 1});
  ASSERT_FALSE(truncate);
  EXPECT_EQ(truncate.error(), store_text("no chat thread 'ghost' — there is no history to cut back"));
  EXPECT_EQ(message_ops::chat_thread_delete(services(), {.thread_id = "ghost"}).value(), false);
  EXPECT_EQ(message_ops::chat_thread_delete(services(), {.thread_id = "t"}).value(), true);
}

TEST(ChatTranscript, EmptyThreadIsTheHeadingAlone) {
  EXPECT_EQ(message_ops::chat_transcript_markdown("  ", {}), "# Conversation\n\n");
}

TEST(ChatTranscript, RendersTurnsAndToolResults) {
  const std::vector<ChatMessageRow> messages = {
      message("system", "you are terse"),
      message("user", "  plan a trip \n\n"),
      message("user", " \n "),
      message("assistant", "Sure.\nWhere to?"),
      message("tool", "line one\r\nline two\n\n", R"({"tool":"surface_list","ok":false,"summary":"  not allowed  "})"),
      message("tool", "", "not json"),
      message("tool", "x", R"({"tool":7,"ok":"yes","summary":" "})"),
  };
  EXPECT_EQ(message_ops::chat_transcript_markdown(" Trip ", messages),
            "# Trip\n\n"
            "## You\n\n  plan a trip\n\n"
            "## Assistant\n\nSure.\nWhere to?\n\n"
            "### Tool · surface_list (refused)\n\n> not allowed\n\n    line one\n    line two\n\n"
            "### Tool · tool (ran)\n\n"
            "### Tool · tool (ran)\n\n    x\n\n");
}

TEST_F(ChatMessagesOps, ExportWritesTheTranscriptReplacingAFile) {
  ASSERT_TRUE(message_ops::chat_message_append_with_meta(services(), {.thread_id = "t", .role = "user", .content = "hello"}));
  const auto target = dir() / "out.md";
  { std::ofstream(target) << "an older, much longer file that must not leave a tail behind"; }
  auto written = message_ops::chat_thread_export(services(), {.thread_id = "t", .path = "  " + target.string() + " "});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, target.string());
  EXPECT_EQ(read(target), "# Trip plans\n\n## You\n\nhello\n\n");
}

// Given in parts, the transcript is the whole thread's text and the text the export writes.
TEST_F(ChatMessagesOps, TranscriptInPartsIsTheWholeThreadsText) {
  for (int i = 0; i < 400; ++i) {
    const bool tool = i % 3 == 2;
    ASSERT_TRUE(core::chat::chat_message_append_with_meta(
        store(), "t", tool ? "tool" : i % 3 ? "assistant" : "user", fmt::format("turn {} {}", i, std::string(400, 'z')),
        i, tool ? R"({"tool":"palette_set","ok":true,"summary":"set"})" : ""));
  }
  auto parts = message_ops::chat_thread_transcript(services(), {.thread_id = "t"});
  ASSERT_TRUE(parts) << parts.error();
  std::string joined;
  for (const auto& part : *parts) joined += part;
  EXPECT_EQ(joined, message_ops::chat_transcript_markdown("Trip plans", core::chat::chat_messages(store(), "t").value()));
  EXPECT_GT(parts->size(), 1u);

  const auto target = dir() / "out.md";
  ASSERT_TRUE(message_ops::chat_thread_export(services(), {.thread_id = "t", .path = target.string()}));
  EXPECT_EQ(read(target), joined);

  auto missing = message_ops::chat_thread_transcript(services(), {.thread_id = "T"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no chat thread 'T' — there is nothing to export");
}

TEST_F(ChatMessagesOps, ExportRefusalsInTheirOrder) {
  // A blank path is refused before the store is asked, so even a missing thread gets it.
  auto blank = message_ops::chat_thread_export(services(), {.thread_id = "ghost", .path = "  "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "choose where to save the transcript");

  // The thread is read before the path is looked at.
  auto missing = message_ops::chat_thread_export(services(), {.thread_id = "ghost", .path = dir().path().string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no chat thread 'ghost' — there is nothing to export");

  auto folder = message_ops::chat_thread_export(services(), {.thread_id = "t", .path = dir().path().string()});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), dir().path().string() + " is a folder — choose a file name");

  const auto nowhere = (dir() / "no-such-folder" / "out.md").string();
  auto unwritable = message_ops::chat_thread_export(services(), {.thread_id = "t", .path = nowhere});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "could not write " + nowhere + ": No such file or directory");
}

}  // namespace
