// Thread operations: the id rule, default titles, the operation layer's own refusals and the
// JSON shape of the views.
#include "driver/chat.h"
#include "driver/chat_messages.h"

#include "support/services_test.h"
#include "core/chat/thread_store.h"
#include "core/json/view_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using ChatOps = test_support::ServicesTest;
namespace chat_ops = driver::chat;

// The text carries no store prefix, so a refusal that came from the store instead would not match.
constexpr std::string_view BLANK_TITLE = "a thread title must not be empty — the sidebar would show a blank row";

// The number in an id starts at the count of existing threads and goes up until the id is free.
// With a, b and c stored the count is 3, and chat-1700000000-3 is free.
TEST_F(ChatOps, NewThreadIdCountsThreadsAndSkipsTakenIds) {
  m_clock.set(1700000000);
  for (const auto id : {"a", "b", "c"}) ASSERT_TRUE(core::chat::chat_thread_create(store(), id, "", 1));
  auto first = chat_ops::chat_thread_create(services(), {.title = "  Plans "});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->thread_id, "chat-1700000000-3");
  EXPECT_EQ(first->title, "Plans");
  EXPECT_EQ(first->created_at, 1700000000u);
  EXPECT_EQ(first->updated_at, 1700000000u);

  // Four threads now, and chat-1700000000-4 is taken by hand: the next free number is used.
  ASSERT_TRUE(core::chat::chat_thread_create(store(), "chat-1700000000-5", "", 1));
  // By now a, b, c, the first chat and the hand-made row make five. Counting starts at 5, that id
  // is taken, so 6 is used. A blank title gets the default here, while rename refuses it.
  auto second = chat_ops::chat_thread_create(services(), {.title = "   "});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->thread_id, "chat-1700000000-6");
  EXPECT_EQ(second->title, "New chat");
}

// A blank title is an error, but an unknown thread is a successful call that answers false. Titles
// are trimmed before they are judged and stored.
TEST_F(ChatOps, RenameRefusesABlankTitleAndReportsAMissingThread) {
  m_clock.set(10);
  const auto thread = chat_ops::chat_thread_create(services(), {.title = "Original"}).value();
  auto blank = chat_ops::chat_thread_rename(services(), {.thread_id = thread.thread_id, .title = " \n "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), BLANK_TITLE);
  EXPECT_EQ(chat_ops::chat_threads(services()).value().front().title, "Original");
  // value() throws on an error, so this also checks that a missing thread is not reported as one.
  EXPECT_EQ(chat_ops::chat_thread_rename(services(), {.thread_id = "missing", .title = "Name"}).value(), false);
  EXPECT_EQ(chat_ops::chat_thread_rename(services(), {.thread_id = thread.thread_id, .title = " Better "}).value(), true);
  EXPECT_EQ(chat_ops::chat_threads(services()).value().front().title, "Better");
}

TEST_F(ChatOps, MissingThreadRefusalsQuoteTheIdAsReceived) {
  auto pin = chat_ops::chat_thread_pin(services(), {.thread_id = " ghost ", .pinned = true});
  ASSERT_FALSE(pin);
  EXPECT_EQ(pin.error(), "no chat thread ' ghost ' — there is nothing to pin");
  // A title left out is not a blank one: the call gets past the title check and fails on the
  // thread.
  auto update = chat_ops::chat_thread_update(services(), {.thread_id = " ghost ", .style_id = "general", .system_prompt = "", .pinned = false});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "no chat thread ' ghost ' — settings need a conversation to belong to");
}

TEST_F(ChatOps, UpdateRefusalsComeFromTheRightLayer) {
  m_clock.set(10);
  const auto thread = chat_ops::chat_thread_create(services(), {.title = "T"}).value();
  // Title and thread id are both bad here and the title error wins, which fixes the order of the
  // two checks.
  auto title = chat_ops::chat_thread_update(services(), {.thread_id = "missing", .title = "  ", .style_id = "general", .system_prompt = "", .pinned = false});
  ASSERT_FALSE(title);
  EXPECT_EQ(title.error(), BLANK_TITLE);  // bare text: refused before the store is asked
  auto style = chat_ops::chat_thread_update(services(), {.thread_id = thread.thread_id, .title = "T", .style_id = " ", .system_prompt = "", .pinned = false});
  ASSERT_FALSE(style);
  EXPECT_EQ(style.error(), store_text("a thread style must not be empty — the UI would show a blank choice"));
  auto blank_id = chat_ops::chat_thread_pin(services(), {.thread_id = "  ", .pinned = true});
  ASSERT_FALSE(blank_id);
  EXPECT_EQ(blank_id.error(), store_text("chat thread id must not be empty"));

  // Leaving the title out keeps the stored one, so "T" survives while the other settings change.
  auto updated = chat_ops::chat_thread_update(services(), {.thread_id = thread.thread_id, .style_id = "coder", .system_prompt = "p", .provider_id = "prov", .pinned = true});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->title, "T");
  EXPECT_EQ(updated->provider_id, "prov");
  EXPECT_TRUE(updated->pinned);
}

TEST_F(ChatOps, ViewsKeepTheirKeyOrderAndWriteAbsentAsNull) {
  m_clock.set(42);
  const auto thread = chat_ops::chat_thread_create(services(), {.title = "T"}).value();
  // Compared as one string, since the key order and the explicit null are part of what is checked.
  // No thread existed before this one, so the id ends in 0.
  EXPECT_EQ(core::json::compact(core::json::to_ordered(thread)),
            R"({"thread_id":"chat-42-0","title":"T","style_id":"general","system_prompt":"","provider_id":null,)"
            R"("pinned":false,"created_at":42,"updated_at":42})");

  // The clock still reads 42, so the thread view taken above can be compared with the one in the
  // search hit below even though a message was added.
  const auto message =
      driver::chat_messages::chat_message_append_with_meta(
          services(), {.thread_id = thread.thread_id, .role = "user", .content = "hello"})
          .value();
  EXPECT_EQ(core::json::compact(core::json::to_ordered(message)),
            fmt::format(R"({{"message_id":{},"seq":1,"role":"user","content":"hello","meta_json":"","created_at":42}})",
                        message.message_id));

  const auto hits = chat_ops::chat_threads_search(services(), {.query = "HELL"}).value();
  ASSERT_EQ(hits.size(), 1u);
  const auto hit = core::json::to_ordered(hits[0]);
  EXPECT_EQ(core::json::compact(hit["thread"]), core::json::compact(core::json::to_ordered(thread)));
  EXPECT_EQ(hit["snippet"], "hello");
  EXPECT_EQ(hit["match_count"], 1);
  // Iteration follows the object's own order, so this list pins the order of the outer keys, which
  // the lookups by name above would not notice.
  std::vector<std::string> keys;
  for (const auto& [key, value] : hit.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"thread", "snippet", "match_count"}));
}

}  // namespace
