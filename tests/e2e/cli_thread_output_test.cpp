// Where `vellumo messages` and `vellumo export` put a thread's text: all of it or none on stdout,
// and with --out into what the path names, whatever kind of file that is.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "e2e/cli_home.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::CliHome;
using e2e::succeeds;
namespace fs = std::filesystem;

constexpr const char* THREAD = "long";

// One thread of `count` messages of about 1 KB, in a single transaction, checkpointed into the
// main file; the leaf pages of chat_message in key order.
std::vector<std::int64_t> seed_thread(const CliHome& home, int count) {
  auto store = home.open_store();
  if (!store) throw std::runtime_error(store.error().text());
  if (!core::chat::chat_thread_create(*store, THREAD, "Long", 1)) throw std::runtime_error("create");
  auto connection = store->conn();
  auto must = [](const auto& done) {
    if (!done) throw std::runtime_error(done.error().text());
  };
  must(connection->exec("BEGIN"));
  for (int i = 1; i <= count; ++i) {
    auto insert = connection->prepare(
        "INSERT INTO chat_message (thread_id, seq, role, content, created_at) VALUES (?1, ?2, ?3, ?4, ?2)");
    must(insert);
    insert->bind(1, THREAD).bind(2, i).bind(3, i % 2 ? "user" : "assistant");
    insert->bind(4, fmt::format("turn {} {}", i, std::string(1000, static_cast<char>('a' + i % 26))));
    must(insert->run());
  }
  must(connection->exec("COMMIT"));
  must(connection->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  std::vector<std::int64_t> leaves;
  auto pages = connection->prepare("SELECT pageno FROM dbstat WHERE name = 'chat_message' AND pagetype = 'leaf' ORDER BY path");
  must(pages);
  for (auto row = pages->step(); row && *row; row = pages->step()) leaves.push_back(pages->column_int64(0));
  return leaves;
}

// The page overwritten with 0xFF in the database file, as a failing disk would leave it.
void spoil_page(const CliHome& home, std::int64_t page) {
  constexpr std::int64_t PAGE_BYTES = 4096;
  std::fstream file(home.db_path(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * PAGE_BYTES);
  const std::string ones(PAGE_BYTES, '\xff');
  file.write(ones.data(), PAGE_BYTES);
  ASSERT_TRUE(file.good());
}

std::string read_file(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Exit 1, nothing on stdout, one "vellumo: …" line that starts with `start`.
::testing::AssertionResult fails_quietly(const test_support::ProgramRun& run, const std::string& start) {
  if (run.exit_code == 1 && run.out.empty() && run.err.starts_with("vellumo: " + start) &&
      run.err.find('\n') == run.err.size() - 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit " << run.exit_code << ", " << run.out.size() << " bytes on stdout"
                                       << "\nstderr: " << run.err << "\nwanted it to start: vellumo: " << start;
}

// A store that fails two thirds into the thread: neither command has printed a byte by then, and
// an export to a file leaves the file as it was.
TEST(CliThreadOutput, AThreadThatFailsToReadPrintsNothing) {
  CliHome home;
  const auto leaves = seed_thread(home, 3000);
  ASSERT_GT(leaves.size(), 100u);
  spoil_page(home, leaves[leaves.size() * 2 / 3]);

  EXPECT_TRUE(fails_quietly(home.run({"messages", THREAD}), "core store error at "));
  EXPECT_TRUE(fails_quietly(home.run({"export", THREAD}), "core store error at "));
  const auto kept = home.root() / "kept.md";
  { std::ofstream(kept) << "the older transcript"; }
  EXPECT_TRUE(fails_quietly(home.run({"export", THREAD, "--out", kept.string()}), "core store error at "));
  EXPECT_EQ(read_file(kept), "the older transcript");
}

// A standard output that cannot take the text fails the command with the write's error, in both
// commands; the pipe case needs more text than a pipe holds, so its reader is gone mid-write.
TEST(CliThreadOutput, AStdoutThatCannotBeWrittenFailsTheCommand) {
  CliHome home;
  seed_thread(home, 200);
  const struct {
    const char* what;
    const char* script;
    const char* error;
  } cases[] = {
      {"full", R"(exec "$0" "$@" >/dev/full)", "No space left on device"},
      {"closed", R"(exec "$0" "$@" >&-)", "Bad file descriptor"},
      {"pipe closed early", R"(set -o pipefail; "$0" "$@" | head -c 10 >/dev/null)", "Broken pipe"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"messages", "export"}) {
      const auto run = home.run_in_shell(c.script, {command, THREAD});
      EXPECT_EQ(run.exit_code, 1) << c.what << ", " << command;
      EXPECT_EQ(run.err, fmt::format("vellumo: could not write to stdout: {}\n", c.error)) << c.what << ", " << command;
    }
  }
}

// --out writes into what the path names and keeps the file itself: its kind, its links, its mode,
// with nothing left beside it.
TEST(CliThreadOutput, ExportWritesIntoWhatThePathNames) {
  CliHome home;
  seed_thread(home, 3);
  const auto transcript = home.run({"export", THREAD});
  ASSERT_TRUE(succeeds(transcript));
  const fs::path folder = home.root() / "out";
  const std::string older = "an older, much longer text that must not leave a tail behind: " + std::string(8000, '.');
  const auto write_older = [&](const fs::path& path, mode_t mode) {
    { std::ofstream(path) << older; }
    fs::permissions(path, static_cast<fs::perms>(mode));
  };
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);

  const struct {
    const char* what;
    std::function<fs::path()> make;  // the --out path
    std::function<void(const fs::path&)> check;
  } cases[] = {
      {"a new file",
       [&] { return folder / "new.md"; },
       [&](const fs::path& out) {
         EXPECT_TRUE(read_file(out) == transcript.out) << "not the transcript";
         EXPECT_EQ(static_cast<mode_t>(fs::status(out).permissions()), 0666 & ~umask_now);
       }},
      {"a link to a file",
       [&] {
         write_older(folder / "target.md", 0644);
         fs::create_symlink("target.md", folder / "link.md");
         return folder / "link.md";
       },
       [&](const fs::path& out) {
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_TRUE(read_file(folder / "target.md") == transcript.out) << "not the transcript";
       }},
      {"a private file",
       [&] {
         write_older(folder / "private.md", 0600);
         return folder / "private.md";
       },
       [&](const fs::path& out) {
         EXPECT_TRUE(read_file(out) == transcript.out) << "not the transcript";
         EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"a file with a second name",
       [&] {
         write_older(folder / "first.md", 0644);
         fs::create_hard_link(folder / "first.md", folder / "second.md");
         return folder / "second.md";
       },
       [&](const fs::path& out) {
         EXPECT_EQ(fs::hard_link_count(out), 2u);
         EXPECT_TRUE(fs::equivalent(out, folder / "first.md"));
         EXPECT_TRUE(read_file(folder / "first.md") == transcript.out) << "not the transcript";
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto out = c.make();
    const auto before = names_in(folder);
    const auto run = home.run({"export", THREAD, "--out", out.string()});
    ASSERT_TRUE(succeeds(run)) << c.what;
    EXPECT_EQ(run.out, fmt::format("{{\n  \"path\": \"{}\"\n}}\n", out.string())) << c.what;
    c.check(out);
    EXPECT_EQ(names_in(folder), before.empty() ? std::set<std::string>{"new.md"} : before) << c.what;
  }
}

// Paths that are not plain files: the text reaches what they stand for, and they stay what they are.
TEST(CliThreadOutput, ExportIntoPipesAndDevices) {
  CliHome home;
  seed_thread(home, 3);
  const auto transcript = home.run({"export", THREAD});
  ASSERT_TRUE(succeeds(transcript));
  const auto path_answer = [](const std::string& path) { return fmt::format("{{\n  \"path\": \"{}\"\n}}\n", path); };

  // The reader holds the pipe open for writing too, so the export's open does not wait for it.
  const auto fifo = home.root() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(succeeds(home.run({"export", THREAD, "--out", fifo.string()})));
  std::string heard(transcript.out.size() + 1, '\0');
  const ssize_t got = ::read(reader, heard.data(), heard.size());
  ::close(reader);
  ASSERT_GT(got, 0);
  heard.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(heard, transcript.out);
  EXPECT_TRUE(fs::is_fifo(fifo));

  for (const char* stdout_name : {"/dev/stdout", "/proc/self/fd/1"}) {
    const auto run = home.run({"export", THREAD, "--out", stdout_name});
    ASSERT_TRUE(succeeds(run)) << stdout_name;
    EXPECT_EQ(run.out, transcript.out + path_answer(stdout_name)) << stdout_name;
  }
  const auto into_null = home.run({"export", THREAD, "--out", "/dev/null"});
  ASSERT_TRUE(succeeds(into_null));
  EXPECT_EQ(into_null.out, path_answer("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  EXPECT_TRUE(e2e::fails_with(home.run({"export", THREAD, "--out", "/dev/full"}),
                              "could not write /dev/full: No space left on device"));
}

}  // namespace
