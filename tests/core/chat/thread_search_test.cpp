// Thread search through the store: what matches, the counts, the snippet source and the order.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using namespace core::store;
using namespace core::chat;

// Threads are built with chosen activity times, since the results are ordered by them, and `ids`
// reduces the rows to that order.
class ThreadSearch : public test_support::StoreTest {
 protected:
  // The messages get the same time as the thread, so adding them leaves its activity time at `at`.
  void thread(std::string_view id, std::string_view title, std::int64_t at,
              std::initializer_list<std::string_view> messages = {}) {
    ASSERT_TRUE(chat_thread_create(store(), id, title, at));
    for (const auto content : messages) ASSERT_TRUE(chat_message_append_with_meta(store(), id, "user", content, at, ""));
  }
  // A failed search is recorded as a test failure and gives no rows, so a test that indexes the
  // rows has to check their number first.
  std::vector<core::chat::ChatThreadSearchRow> search(std::string_view query) {
    auto rows = chat_threads_search(store(), query);
    EXPECT_TRUE(rows) << rows.error().text();
    return rows.value_or(std::vector<core::chat::ChatThreadSearchRow>{});
  }
  static std::vector<std::string> ids(const std::vector<core::chat::ChatThreadSearchRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.thread.thread_id);
    return out;
  }
};

// Taken as wildcards, "50%" would also find "500 units" and "e_c" would also find "snakeXcase".
TEST_F(ThreadSearch, WildcardsInTheQueryMatchThemselves) {
  thread("percent", "", 1, {"a 50% rise"});
  thread("number", "", 2, {"500 units"});
  thread("under", "", 3, {"snake_case"});
  thread("plain", "", 4, {"snakeXcase"});
  EXPECT_EQ(ids(search("50%")), std::vector<std::string>{"percent"});
  EXPECT_EQ(ids(search("e_c")), std::vector<std::string>{"under"});
}

TEST_F(ThreadSearch, TitleOnlyMatchHasNoCountAndNoSnippet) {
  thread("t", "Say Hello", 1, {"nothing here"});
  const auto rows = search("hello");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].thread.title, "Say Hello");
  EXPECT_EQ(rows[0].match_count, 0);
  EXPECT_EQ(rows[0].snippet, "");
}

// The query is trimmed and matched without regard to case. Two of the four messages match, and the
// snippet comes from the earlier one, with its runs of white space reduced to single spaces.
TEST_F(ThreadSearch, CountsMatchingMessagesAndQuotesTheFirst) {
  thread("t", "Untitled", 1, {"no", "the FIRST   match\nhere", "no", "second match"});
  const auto rows = search("  Match ");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].match_count, 2);
  EXPECT_EQ(rows[0].snippet, "the FIRST match here");
}

TEST_F(ThreadSearch, AQueryLongerThanALikePatternMayBeIsAnsweredInFull) {
  const std::string middle(60'000, 'x');
  const std::string query = "Start " + middle + " 50%_end";
  thread("whole", "", 1, {"before START " + middle + " 50%_END after"});
  // Agrees with the query up to "50%_e" and differs only after that, so a comparison of just the
  // leading part would wrongly find it. "near-title" likewise differs only near its end.
  thread("cut", "", 2, {"start " + middle + " 50%_else"});
  thread("title", query, 3, {"nothing"});
  thread("near-title", "start " + middle + " 50% end", 4);
  const auto rows = search(query);
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"title", "whole"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].match_count, 1);
  // The match starts too near the beginning for text to be cut off in front: "before START " is 13
  // characters, and 107 more fill the window of 120.
  EXPECT_EQ(rows[1].snippet, "before START " + std::string(107, 'x') + "…");
}

TEST_F(ThreadSearch, PinnedFirstThenMostRecent) {
  thread("old", "topic", 10);
  thread("new", "topic", 30);
  thread("pinned-old", "topic", 5);
  thread("other", "unrelated", 40);
  // The pinned thread has the earliest time, 5, so only the pin can put it first.
  ASSERT_TRUE(chat_thread_pin(store(), "pinned-old", true));
  EXPECT_EQ(ids(search("TOPIC")), (std::vector<std::string>{"pinned-old", "new", "old"}));

  // A blank query lists every thread, "other" included, in the same order and with no count or
  // snippet.
  const auto all = search("   ");
  EXPECT_EQ(ids(all), (std::vector<std::string>{"pinned-old", "other", "new", "old"}));
  for (const auto& row : all) {
    EXPECT_EQ(row.match_count, 0);
    EXPECT_EQ(row.snippet, "");
  }
}

}  // namespace
