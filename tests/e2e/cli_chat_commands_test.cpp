// The thread commands of `vellumo` against a database seeded in process.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/json/pretty_writer.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "e2e/cli_home.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::json_of;
using e2e::succeeds;

// One thread "Plans" with a user and an assistant turn, and one empty thread "Other".
struct Seeded {
  // The constructor fills this home's store from within the test process, and later runs of the
  // program read the same data folder.
  CliHome home;
  std::string plans;
  std::string other;

  // Failures throw because GoogleTest's ASSERT macros return from the function and cannot be used
  // in a constructor. The store is a local, so this handle is gone before a test starts the
  // program.
  Seeded() {
    auto store = home.open_store();
    if (!store) throw std::runtime_error(store.error().text());
    const driver::DataPaths paths{.data_dir = home.data_dir()};
    // Services needs a credential store to be complete, although no key is seeded.
    auto credentials = llm::credentials::CredentialStore::open(home.data_dir() / "llm-credentials");
    if (!credentials) throw std::runtime_error(credentials.error().text());
    driver::Services services{.store = *store, .credentials = *credentials, .clock = driver::system_clock(), .paths = paths};
    plans = driver::chat::chat_thread_create(services, {.title = "Plans"}).value().thread_id;
    other = driver::chat::chat_thread_create(services, {.title = "Other"}).value().thread_id;
    (void)driver::chat_messages::chat_message_append_with_meta(
        services, {.thread_id = plans, .role = "user", .content = "pick a Zebra name"}).value();
    (void)driver::chat_messages::chat_message_append_with_meta(
        services, {.thread_id = plans, .role = "assistant", .content = "Stripes."}).value();
  }

  // The expected text comes from the program's own Markdown function, so the export tests check
  // that it arrives unchanged, not how it is laid out. The title is fixed, so this holds only
  // while the thread is still called "Plans".
  std::string transcript() const {
    auto store = home.open_store();
    auto rows = core::chat::chat_messages(*store, plans);
    return driver::chat_messages::chat_transcript_markdown("Plans", rows.value());
  }
};

TEST(CliThreads, BlankSearchListsThreadsAndTextSearchesHits) {
  Seeded s;
  // A search of only spaces and tabs counts as none: both calls list the two threads, with
  // thread_id at the top level of each record instead of under "thread" as in a hit.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"threads"}, {"threads", "--search", "  \t"}}) {
    auto run = s.home.run(args);
    ASSERT_TRUE(succeeds(run));
    auto list = json_of(run);
    ASSERT_EQ(list.size(), 2u) << run.out;
    EXPECT_TRUE(list[0].contains("thread_id")) << run.out;
  }
  // The option stands before the command word, and lower-case "zebra" finds "Zebra" in one message
  // of one thread.
  auto run = s.home.run({"--search", "zebra", "threads"});
  ASSERT_TRUE(succeeds(run));
  auto hits = json_of(run);
  ASSERT_EQ(hits.size(), 1u) << run.out;
  EXPECT_EQ(hits[0]["thread"]["thread_id"], s.plans);
  EXPECT_EQ(hits[0]["match_count"], 1);
}

// Compares raw text, since parsing would hide key order and indent. The check skips from
// created_at to the end because the times differ between runs. "Other" matches by title alone,
// hence a match_count of 0.
TEST(CliThreads, PrintsRecordsInFieldOrderWithTwoSpaceIndent) {
  Seeded s;
  auto run = s.home.run({"thread-search", "Other"});
  ASSERT_TRUE(succeeds(run));
  const std::string opening = "[\n  {\n    \"thread\": {\n      \"thread_id\": \"" + s.other +
                              "\",\n      \"title\": \"Other\",\n      \"style_id\": \"general\",\n"
                              "      \"system_prompt\": \"\",\n      \"provider_id\": null,\n      \"pinned\": false,\n"
                              "      \"created_at\": ";
  EXPECT_TRUE(run.out.starts_with(opening)) << run.out;
  EXPECT_TRUE(run.out.ends_with("    \"match_count\": 0\n  }\n]\n")) << run.out;
}

TEST(CliThreads, MessagesListsTheTurnsInOrder) {
  Seeded s;
  auto run = s.home.run({"messages", s.plans});
  ASSERT_TRUE(succeeds(run));
  auto list = json_of(run);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["seq"], 1);
  EXPECT_EQ(list[1]["content"], "Stripes.");
}

TEST(CliThreads, MissingPositionalsGiveTheUsage) {
  const struct {
    std::string command;
    std::string usage;
  } cases[] = {
      {"thread-search", "thread-search <query>"},
      {"messages", "messages <thread>"},
      {"export", "export <thread> [--out <file>]"},
      {"thread-rename", "thread-rename <thread> --title <title>"},
      {"thread-delete", "thread-delete <thread>"},
  };
  CliHome home;
  // Each command gets a title, so the missing positional is the reason for the refusal, even for
  // thread-rename.
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run({c.command, "--title", "x"}), "usage: vellumo " + c.usage));
  EXPECT_TRUE(fails_with(home.run({"thread-rename", "t"}),
                         "missing title — usage: vellumo thread-rename <thread> --title <title>"));
}

TEST(CliExport, WithoutOutWritesTheTranscriptAndNothingElse) {
  Seeded s;
  auto run = s.home.run({"export", s.plans});
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(run.out, s.transcript());
  // Guards against two equal transcripts that both lack the messages.
  EXPECT_NE(run.out.find("Stripes."), std::string::npos);
  EXPECT_TRUE(fails_with(s.home.run({"export", "t"}), "no chat thread 't' — there is nothing to export"));
}

TEST(CliExport, WithOutWritesTheFileAndPrintsItsPath) {
  Seeded s;
  auto file = s.home.root() / "plans.md";
  // The path is passed with a space on each side; the printed path and the file's place show that
  // they are trimmed.
  auto run = s.home.run({"export", s.plans, "--out", fmt::format(" {} ", file.string())});
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(run.out, "{\n  \"path\": \"" + file.string() + "\"\n}\n");
  std::stringstream written;
  written << std::ifstream(file).rdbuf();
  EXPECT_EQ(written.str(), s.transcript());
}

// A thread of every kind of message, long enough that its text is made in many parts: what the two
// commands print is the text of the whole thread made at once.
TEST(CliThreads, MessagesAndExportPrintTheWholeThreadsBytes) {
  CliHome home;
  const struct {
    const char* role;
    std::string content;
    const char* meta;
  } kinds[] = {
      {"user", "plan a trip", ""},
      {"assistant", "Ünïcödé — 東京 🚀 \"quoted\" back\\slash\ttab\nnew line  ", R"({"tool_round":true,"round":1})"},
      {"tool", "line one\r\nline two\n", R"({"tool":"surface_read","ok":false,"summary":" refused ","call_id":"c1"})"},
      {"tool", "", R"({"tool":7})"},
      {"assistant", "", ""},
      {"user", "  \n\t ", ""},
      {"system", "be brief", ""},
      {"assistant", "a control \x01 and a broken \xff byte", "{}"},
      {"user", std::string(3000, 'x') + " é", ""},
  };
  // Declared outside the block so that the id outlives the store handle, which is closed before
  // the next one opens.
  std::string thread_id;
  {
    auto store = home.open_store();
    ASSERT_TRUE(store) << store.error().text();
    thread_id = core::chat::chat_thread_create(*store, "every-kind", " Every kind ", 1).value().thread_id;
    // 800 messages over nine kinds make 88 full rounds and eight more, so the 3,000-character kind
    // occurs 88 times and alone brings over 264,000 bytes.
    for (int i = 0; i < 800; ++i) {
      const auto& kind = kinds[static_cast<std::size_t>(i) % std::size(kinds)];
      auto appended = core::chat::chat_message_append_with_meta(*store, thread_id, kind.role, kind.content, i, kind.meta);
      ASSERT_TRUE(appended) << appended.error().text();
    }
  }
  // Both expected texts are made in one piece from all rows, before the program runs.
  std::string listing;
  std::string transcript;
  {
    auto store = home.open_store();
    auto rows = core::chat::chat_messages(*store, thread_id).value();
    std::vector<driver::chat::ChatMessageView> views;
    for (const auto& row : rows) views.push_back(driver::chat::message_view(row));
    core::json::write_pretty(listing, views);
    listing += '\n';
    transcript = driver::chat_messages::chat_transcript_markdown(" Every kind ", rows);
  }
  // Keeps the test meaningful: the transcript must exceed 262,144 bytes, or it might no longer be
  // made in many parts.
  ASSERT_GT(transcript.size(), 4 * 64 * 1024u);

  auto messages = home.run({"messages", thread_id});
  ASSERT_TRUE(succeeds(messages));
  // Compares inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
  EXPECT_TRUE(messages.out == listing) << "the printed listing differs from the whole thread's";
  auto exported = home.run({"export", thread_id});
  ASSERT_TRUE(succeeds(exported));
  EXPECT_TRUE(exported.out == transcript) << "the printed transcript differs from the whole thread's";
  const auto file = home.root() / "every-kind.md";
  ASSERT_TRUE(succeeds(home.run({"export", thread_id, "--out", file.string()})));
  std::stringstream written;
  written << std::ifstream(file, std::ios::binary).rdbuf();
  EXPECT_TRUE(written.str() == transcript) << "the written transcript differs from the whole thread's";
}

TEST(CliThreadRename, TitleIsTakenAsGivenAndTheAnswerKeysSorted) {
  Seeded s;
  // A value that looks like an option is still the title, only the first equals sign splits
  // "--title=a=b", and of two titles the last wins, trimmed to "Last".
  const struct {
    std::vector<std::string> title_args;
    std::string stored;
  } cases[] = {{{"--title", "--json"}, "--json"}, {{"--title=a=b"}, "a=b"}, {{"--title", "x", "--title", "  Last "}, "Last"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"thread-rename", s.plans};
    args.insert(args.end(), c.title_args.begin(), c.title_args.end());
    auto run = s.home.run(args);
    ASSERT_TRUE(succeeds(run));
    EXPECT_EQ(run.out, "{\n  \"renamed\": true,\n  \"thread_id\": \"" + s.plans + "\"\n}\n");
    // The answer does not carry the title, so it is read back from the store. All cases rename the
    // same thread, each over the title before.
    auto store = s.home.open_store();
    EXPECT_EQ(core::chat::chat_thread_get(*store, s.plans).value()->title, c.stored);
  }
  // An empty title counts as given, so the title rule answers and not the "missing title" usage.
  EXPECT_TRUE(fails_with(s.home.run({"thread-rename", s.plans, "--title="}),
                         "a thread title must not be empty — the sidebar would show a blank row"));
  // An unknown thread is no error here: the command succeeds and says "renamed": false.
  auto missing = s.home.run({"thread-rename", "nope", "--title", "T"});
  ASSERT_TRUE(succeeds(missing));
  EXPECT_EQ(missing.out, "{\n  \"renamed\": false,\n  \"thread_id\": \"nope\"\n}\n");
}

TEST(CliThreadRename, TitleThatIsNotUtf8IsRefusedAndNotStored) {
  Seeded s;
  // The byte \xe9 opens a three-byte UTF-8 sequence, and nothing follows it, so the value is
  // malformed.
  EXPECT_TRUE(fails_with(s.home.run({"thread-rename", s.plans, "--title", "caf\xe9"}),
                         "the value of --title is not valid UTF-8 — pass it as UTF-8 text"));
  auto store = s.home.open_store();
  EXPECT_EQ(core::chat::chat_thread_get(*store, s.plans).value()->title, "Plans");
}

TEST(CliThreadDelete, RemovesOnceThenReportsNothingRemoved) {
  Seeded s;
  auto first = s.home.run({"thread-delete", s.plans});
  ASSERT_TRUE(succeeds(first));
  EXPECT_EQ(first.out, "{\n  \"removed\": true,\n  \"thread_id\": \"" + s.plans + "\"\n}\n");
  // Deleting again still succeeds; only "removed" tells the two runs apart.
  auto second = s.home.run({"thread-delete", s.plans});
  ASSERT_TRUE(succeeds(second));
  EXPECT_EQ(json_of(second)["removed"], false);
  // Listing a deleted thread gives an empty array, whereas export refuses a thread it cannot find.
  EXPECT_EQ(json_of(s.home.run({"messages", s.plans})), nlohmann::json::array());
}

}  // namespace
