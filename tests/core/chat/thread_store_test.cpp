// Thread rows: create, read, list order, pin, rename, settings and delete.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using namespace core::store;
using namespace core::chat;
using ThreadStore = test_support::StoreTest;

// Padding around the id and title is dropped before the row is written, so the later read by the
// bare "chat-1" finds what "  chat-1 " created.
TEST_F(ThreadStore, CreatesWithDefaultsAndRefusesATakenId) {
  auto created = chat_thread_create(store(), "  chat-1 ", "  First  ", 100);
  ASSERT_TRUE(created) << created.error().text();
  // The whole row is compared, not single fields, so a changed default for the style, prompt,
  // provider or pin fails here. Both times start as the one time passed in.
  const core::chat::ChatThreadRow expected{.thread_id = "chat-1", .title = "First", .style_id = "general",
                                           .system_prompt = "", .provider_id = std::nullopt, .pinned = false,
                                           .created_at = 100, .updated_at = 100};
  EXPECT_EQ(*created, expected);
  auto read = chat_thread_get(store(), "chat-1");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, expected);

  auto again = chat_thread_create(store(), "chat-1", "Second", 200);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), store_text("chat thread 'chat-1' already exists"));
}

// The id is trimmed before it is checked, so " \t" and "" meet the same refusal. A blank id is an
// error, unlike an id that is well formed but absent.
TEST_F(ThreadStore, BlankIdIsRefusedEverywhere) {
  const auto blank = store_text("chat thread id must not be empty");
  EXPECT_EQ(chat_thread_create(store(), " \t", "x", 1).error().text(), blank);
  EXPECT_EQ(chat_thread_get(store(), "").error().text(), blank);
  EXPECT_EQ(chat_thread_delete(store(), " ").error().text(), blank);
  EXPECT_EQ(chat_messages(store(), "").error().text(), blank);
}

// Two layers have to be told apart: the outer result says whether the call worked, the inner value
// whether the thread was there. Get, pin and settings answer with an empty optional, rename and
// delete with false.
TEST_F(ThreadStore, MissingThreadIsAResultNotAnError) {
  auto got = chat_thread_get(store(), "nope");
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  auto pinned = chat_thread_pin(store(), "nope", true);
  ASSERT_TRUE(pinned);
  EXPECT_FALSE(*pinned);
  EXPECT_EQ(chat_thread_rename(store(), "nope", "x").value(), false);
  EXPECT_EQ(chat_thread_delete(store(), "nope").value(), false);
  auto settings = chat_thread_settings_update(store(), "nope", std::nullopt, "general", "", std::nullopt, false);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(*settings);
}

TEST_F(ThreadStore, ListsMostRecentFirstThenById) {
  ASSERT_TRUE(chat_thread_create(store(), "b", "", 10));
  ASSERT_TRUE(chat_thread_create(store(), "a", "", 10));
  ASSERT_TRUE(chat_thread_create(store(), "c", "", 5));
  // The message at time 20 lifts "c" from 5 above the other two, although it was created with the
  // oldest time. "a" and "b" tie at 10 and fall back to the id, against their order of creation.
  ASSERT_TRUE(chat_message_append_with_meta(store(), "c", "user", "hi", 20, ""));
  auto threads = chat_threads(store());
  ASSERT_TRUE(threads) << threads.error().text();
  std::vector<std::string> ids;
  for (const auto& t : *threads) ids.push_back(t.thread_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(ThreadStore, PinAndRenameLeaveTheActivityTime) {
  ASSERT_TRUE(chat_thread_create(store(), "t", "Old", 50));
  auto pinned = chat_thread_pin(store(), "t", true);
  // The first test covers a failed call and the second an absent thread; both must hold before the
  // row is reached through two dereferences.
  ASSERT_TRUE(pinned && *pinned);
  EXPECT_TRUE((*pinned)->pinned);
  EXPECT_EQ((*pinned)->updated_at, 50);
  EXPECT_EQ(chat_thread_rename(store(), " t ", "  New name ").value(), true);
  auto read = chat_thread_get(store(), "t");
  EXPECT_EQ((*read)->title, "New name");
  // The list is ordered by this time, so a pin or rename that touched it would move the thread as
  // if a message had arrived.
  EXPECT_EQ((*read)->updated_at, 50);
  EXPECT_TRUE((*read)->pinned);
}

TEST_F(ThreadStore, SettingsUpdateWritesEveryFieldAndKeepsTheTitleWhenNoneIsGiven) {
  ASSERT_TRUE(chat_thread_create(store(), "t", "Kept", 50));
  // A nullopt title means "keep the present one". The style and provider are trimmed, but the
  // prompt is stored exactly as given, because its spaces and line breaks are part of the text.
  auto updated = chat_thread_settings_update(store(), "t", std::nullopt, "  coder ", "  be brief\n", " openai ", true);
  ASSERT_TRUE(updated && *updated) << updated.error().text();
  const core::chat::ChatThreadRow expected{.thread_id = "t", .title = "Kept", .style_id = "coder",
                                           .system_prompt = "  be brief\n", .provider_id = "openai", .pinned = true,
                                           .created_at = 50, .updated_at = 50};
  EXPECT_EQ(**updated, expected);

  // A blank provider counts as none; a given title is trimmed.
  updated = chat_thread_settings_update(store(), "t", " Renamed ", "general", "", "  ", false);
  ASSERT_TRUE(updated && *updated) << updated.error().text();
  EXPECT_EQ((*updated)->title, "Renamed");
  EXPECT_EQ((*updated)->provider_id, std::nullopt);
}

TEST_F(ThreadStore, SettingsUpdateRefusalsChangeNothing) {
  ASSERT_TRUE(chat_thread_create(store(), "t", "Kept", 50));
  // This snapshot is taken before the refused updates and compared with the whole row at the end,
  // so a partial write of any field would show.
  const auto before = chat_thread_get(store(), "t").value();

  // The style is checked before the database is asked: a missing thread still gets the refusal.
  auto style = chat_thread_settings_update(store(), "missing", "x", "   ", "", std::nullopt, false);
  ASSERT_FALSE(style);
  EXPECT_EQ(style.error().text(), store_text("a thread style must not be empty — the UI would show a blank choice"));

  // A blank title is not the same as no title: nullopt keeps the old one, while "  " is refused.
  auto title = chat_thread_settings_update(store(), "t", "  ", "coder", "prompt", "p", true);
  ASSERT_FALSE(title);
  EXPECT_EQ(title.error().text(), store_text("a thread title must not be empty — the sidebar would show a blank row"));

  // A provider id the table refuses rolls the whole update back.
  auto provider = chat_thread_settings_update(store(), "t", "New", "coder", "prompt", "Not Valid", true);
  ASSERT_FALSE(provider);
  // Only the opening words are compared; the detail that follows them is left open.
  EXPECT_TRUE(provider.error().text().starts_with(store_text("chat thread settings update failed: ")))
      << provider.error().text();

  EXPECT_EQ(chat_thread_get(store(), "t").value(), before);
}

TEST_F(ThreadStore, DeleteTakesTheMessagesAlong) {
  ASSERT_TRUE(chat_thread_create(store(), "gone", "", 1));
  // The second thread gets a message too, so a delete that forgot to limit itself to one thread id
  // would be noticed.
  ASSERT_TRUE(chat_thread_create(store(), "stays", "", 1));
  ASSERT_TRUE(chat_message_append_with_meta(store(), "gone", "user", "a", 2, ""));
  ASSERT_TRUE(chat_message_append_with_meta(store(), "stays", "user", "b", 2, ""));
  EXPECT_EQ(chat_thread_delete(store(), " gone ").value(), true);
  EXPECT_EQ(chat_thread_get(store(), "gone").value(), std::nullopt);
  // Asking for the messages of a deleted thread succeeds with an empty list; it is not an error.
  EXPECT_TRUE(chat_messages(store(), "gone")->empty());
  EXPECT_EQ(chat_messages(store(), "stays")->size(), 1u);
  // Recreating the id starts a fresh history, not the old one.
  ASSERT_TRUE(chat_thread_create(store(), "gone", "", 3));
  // Sequence numbers count from 1 within a thread, so a first message numbered 1 shows that no
  // earlier message still takes part in the count.
  EXPECT_EQ(chat_message_append_with_meta(store(), "gone", "user", "c", 4, "")->seq, 1u);
}

}  // namespace
