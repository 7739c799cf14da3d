// Message rows: seq numbering, role and metadata rules, activity time, truncation, and two
// processes appending to one thread at once.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

// Passed to posix_spawn so that the workers run with this process's environment.
extern char** environ;

namespace {

using namespace core::store;
using namespace core::chat;

// Each test starts with the thread "chat-1", whose activity time is 100. The `append` helper also
// writes at time 100, so `updated_at` moves only when a test appends with a later time.
class MessageStore : public test_support::StoreTest {
 protected:
  void SetUp() override {
    test_support::StoreTest::SetUp();
    ASSERT_TRUE(chat_thread_create(store(), "chat-1", "Talk", 100));
  }
  // Returns 0 when the append fails, which no expected number matches, because seqs start at 1.
  std::uint32_t append(std::string_view content) {
    auto row = chat_message_append_with_meta(store(), "chat-1", "user", content, 100, "");
    EXPECT_TRUE(row) << row.error().text();
    return row ? row->seq : 0;
  }
  std::int64_t updated_at() { return chat_thread_get(store(), "chat-1").value()->updated_at; }
};

// The thread id, role and metadata lose their outer white space and the role is lowered, but the
// content keeps its spaces.
TEST_F(MessageStore, AppendWritesTheRowItReturns) {
  auto row = chat_message_append_with_meta(store(), " chat-1 ", " Assistant ", "  hello  ", 150, " {\"ok\":true} ");
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->thread_id, "chat-1");
  EXPECT_EQ(row->seq, 1u);
  EXPECT_EQ(row->role, "assistant");
  EXPECT_EQ(row->content, "  hello  ");
  EXPECT_EQ(row->meta_json, "{\"ok\":true}");
  EXPECT_EQ(row->created_at, 150);
  // Comparing the whole row read back shows that the returned row holds the stored values, not the
  // raw arguments.
  auto stored = chat_messages(store(), "chat-1");
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(stored->front(), *row);
}

TEST_F(MessageStore, NumberingContinuesAfterTheHighestKeptSeq) {
  for (int i = 0; i < 5; ++i) append("turn");
  // The last argument is the highest seq to keep: of 1 to 5, rows 3, 4 and 5 go, and the next
  // append takes 3 again.
  auto removed = chat_messages_truncate(store(), "chat-1", 2);
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(*removed, 3u);
  EXPECT_EQ(append("again"), 3u);
  EXPECT_EQ(updated_at(), 100);  // truncation leaves the activity time

  // Seqs start at 1, so keeping up to 0 empties the thread, and numbering begins again at 1.
  EXPECT_EQ(chat_messages_truncate(store(), "chat-1", 0).value(), 3u);
  EXPECT_TRUE(chat_messages(store(), "chat-1")->empty());
  EXPECT_EQ(append("fresh"), 1u);
}

// The last rows in seq order, across a gap truncation left in the numbering; all of them when
// the thread has fewer; none for a thread that is not there.
TEST_F(MessageStore, NewestAreTheLastRowsInSeqOrder) {
  for (int i = 1; i <= 6; ++i) append(fmt::format("turn {}", i));
  // Rows 1 to 4 stay, so "turn 7" is stored with seq 5.
  ASSERT_TRUE(chat_messages_truncate(store(), "chat-1", 4));
  append("turn 7");
  const auto contents = [&](std::uint32_t count) {
    const auto rows = chat_messages_newest(store(), "chat-1", count);
    std::vector<std::string> seen;
    for (const auto& row : rows.value()) seen.push_back(row.content);
    return seen;
  };
  EXPECT_EQ(contents(3), (std::vector<std::string>{"turn 3", "turn 4", "turn 7"}));
  EXPECT_EQ(contents(9), (std::vector<std::string>{"turn 1", "turn 2", "turn 3", "turn 4", "turn 7"}));
  // Asking for more rows than exist gives the same list as reading the whole thread, in the same
  // ascending order.
  EXPECT_EQ(chat_messages_newest(store(), "chat-1", 9).value(), chat_messages(store(), "chat-1").value());
  EXPECT_TRUE(contents(0).empty());
  EXPECT_TRUE(chat_messages_newest(store(), "chat-2", 3).value().empty());
}

// Cutting back an unknown thread is an error and not a removal of zero rows, unlike reading one,
// which gives an empty list.
TEST_F(MessageStore, TruncatingAMissingThreadIsRefused) {
  auto removed = chat_messages_truncate(store(), "ghost", 0);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), store_text("no chat thread 'ghost' — there is no history to cut back"));
}

// An empty `stored` marks a role that must be refused. Case and outer spaces are forgiven, but "us
// er" shows that inner spaces are not removed.
TEST_F(MessageStore, RolesAreCanonicalOrRefused) {
  const struct { std::string_view role; std::optional<std::string_view> stored; } cases[] = {
      {" Assistant ", "assistant"}, {"USER", "user"}, {"tool", "tool"}, {"System", "system"},
      {"bot", std::nullopt}, {"", std::nullopt}, {"us er", std::nullopt}};
  for (const auto& c : cases) {
    auto row = chat_message_append_with_meta(store(), "chat-1", c.role, "x", 100, "");
    if (c.stored) {
      ASSERT_TRUE(row) << c.role << ": " << row.error().text();
      EXPECT_EQ(row->role, *c.stored);
    } else {
      ASSERT_FALSE(row) << c.role;
      EXPECT_EQ(row.error().text(),
                store_text(fmt::format("unknown chat role '{}' — this transcript stores system | user | assistant | tool",
                                       c.role)));
    }
  }
}

// Blank metadata is stored as an empty string. An object is stored as the text given, less its
// outer white space, so the space inside {"tool": "x"} survives. The last case is well-formed
// JSON, refused for its 200 nested arrays.
TEST_F(MessageStore, MetadataIsBlankOrAJsonObject) {
  const struct { std::string meta; std::optional<std::string_view> stored; } cases[] = {
      {"   ", ""}, {"", ""}, {"{}", "{}"}, {"\n{\"tool\": \"x\"}\n", "{\"tool\": \"x\"}"},
      {"[]", std::nullopt}, {"not json", std::nullopt}, {"\"text\"", std::nullopt}, {"{} {}", std::nullopt},
      {"{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt}};
  for (const auto& c : cases) {
    auto row = chat_message_append_with_meta(store(), "chat-1", "tool", "x", 100, c.meta);
    if (c.stored) {
      ASSERT_TRUE(row) << c.meta << ": " << row.error().text();
      EXPECT_EQ(row->meta_json, *c.stored);
    } else {
      ASSERT_FALSE(row) << c.meta;
      EXPECT_EQ(row.error().text(), store_text("chat message metadata must be empty or a JSON object"));
    }
  }
  // Only the four accepted cases left a row; a refused append stores nothing.
  EXPECT_EQ(chat_messages(store(), "chat-1")->size(), 4u);
}

TEST_F(MessageStore, ActivityTimeOnlyMovesForward) {
  ASSERT_TRUE(chat_message_append_with_meta(store(), "chat-1", "user", "late", 300, ""));
  EXPECT_EQ(updated_at(), 300);
  // The message with the earlier time is still accepted; only the thread's activity time stays at
  // the later value.
  ASSERT_TRUE(chat_message_append_with_meta(store(), "chat-1", "user", "clock went back", 200, ""));
  EXPECT_EQ(updated_at(), 300);
}

TEST_F(MessageStore, AppendToAMissingThreadLeavesNothing) {
  // Time 500 is later than the 100 of "chat-1", so the last check would notice if the refused
  // append had touched that thread. The error names the id without its outer spaces.
  auto row = chat_message_append_with_meta(store(), " ghost ", "user", "hi", 500, "");
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), store_text("no chat thread 'ghost' — a turn must belong to a conversation"));
  EXPECT_TRUE(chat_messages(store(), "ghost")->empty());
  EXPECT_TRUE(chat_messages(store(), "chat-1")->empty());
  EXPECT_EQ(updated_at(), 100);
}

// Starts the worker with the database path, thread id, tag and number of turns as its arguments,
// and returns its pid, or -1 when it could not be started. The caller has to collect the process
// with `wait_exit`.
pid_t start_worker(const std::filesystem::path& db, const std::string& tag, int count) {
  const std::string program = std::string(VELLUMO_TEST_PROGRAMS_DIR) + "/chat_append_worker";
  const std::string db_text = db.string();
  const std::string count_text = std::to_string(count);
  // argv holds pointers into the strings above, which therefore have to live until posix_spawn
  // returns. The list must end with a null pointer.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(db_text.c_str()),
                             const_cast<char*>("chat-1"), const_cast<char*>(tag.c_str()),
                             const_cast<char*>(count_text.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Gives -1 both when waiting fails and when the process was ended by a signal, so 0 means a
// normal, successful exit.
int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two programs append to one thread at once: every turn lands, each with its own seq, and each
// program's turns keep their order. A deferred transaction would fail here at once with
// "database is locked" when both read the seq and then try to write.
TEST_F(MessageStore, TwoProcessesAppendingGetDistinctConsecutiveSeqs) {
  constexpr int per_worker = 150;
  const auto db = dir() / "vellumo.db";
  // Both workers are started before either is waited for, so that their appends can overlap.
  const pid_t first = start_worker(db, "left", per_worker);
  const pid_t second = start_worker(db, "right", per_worker);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(first), 0);
  EXPECT_EQ(wait_exit(second), 0);

  auto messages = chat_messages(store(), "chat-1");
  ASSERT_TRUE(messages) << messages.error().text();
  ASSERT_EQ(messages->size(), 2u * per_worker);
  // Holds the number expected next from each worker. The turns of the two may mix in any way, but
  // each worker's own must count up from 0.
  std::map<std::string, int> next = {{"left", 0}, {"right", 0}};
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const auto& m = (*messages)[i];
    // With 300 rows numbered 1 to 300 by position, there can be neither a gap nor a duplicate.
    EXPECT_EQ(m.seq, i + 1);
    // Content has the form "left-12": the tag stands before the last dash and the worker's own
    // count after it.
    const auto dash = m.content.rfind('-');
    const auto tag = m.content.substr(0, dash);
    // Checked first because `next[tag]` would otherwise quietly add an unknown tag with a count of
    // 0.
    ASSERT_TRUE(next.contains(tag)) << m.content;
    EXPECT_EQ(m.content.substr(dash + 1), std::to_string(next[tag]++));
  }
}

}  // namespace
