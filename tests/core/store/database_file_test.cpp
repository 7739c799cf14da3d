/*
 * Exercises Store::open on database files in every state the cases build, from a missing file to
 * one shared by several processes, and then the readers a store lends. A test typically prepares a
 * file in a temporary folder, opens it as a Store, and judges the result by SQL through the
 * store's connection, by the error text, and by what now lies in the folder. Files are made either
 * as raw bytes, as plain SQLite files with chosen header fields, or by opening a real store and
 * altering it. Blocks inside the tests matter: a store that is to be reopened must be destroyed
 * first.
 */
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/store/recover.h"
#include "core/store/schema.h"
#include "core/store/store.h"
#include "support/fake_tools.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this; spawn_worker passes it on so that a worker runs
// with this process's environment.
extern char** environ;

namespace {

using core::sqlite::Connection;
using core::store::Store;
namespace fs = std::filesystem;

using test_support::read_file;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the bytes
// are in the file before a store opens it. An existing file is truncated.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::int64_t query_int(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error().text();
  auto row = statement->step();
  EXPECT_TRUE(row && *row) << sql;
  return statement->column_int64(0);
}

// Files next to the database whose name marks them as moved aside.
std::vector<std::string> quarantined_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".quarantine-") != std::string::npos)
      names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorted, a moved database comes before its own "-shm" and
  // "-wal", because a prefix sorts before the longer name; callers index the result on that basis.
  std::sort(names.begin(), names.end());
  return names;
}

// A plain SQLite file with the given header fields and one table of another program.
void make_sqlite_file(const fs::path& path, std::int32_t application_id, std::uint32_t user_version) {
  // The connection closes when this helper returns, so the file is complete before a store opens
  // it. A failed ASSERT leaves only this helper, not the test that called it.
  auto connection = Connection::open(path);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->exec("CREATE TABLE notes (body TEXT)"));
  ASSERT_TRUE(connection->exec("PRAGMA application_id = " + std::to_string(application_id)));
  ASSERT_TRUE(connection->exec("PRAGMA user_version = " + std::to_string(user_version)));
}

TEST(StoreOpen, CreatesAFreshFileAtVersionThreeWithTheBuiltinPalette) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();

  auto connection = store->conn();
  EXPECT_EQ(query_int(*connection, "PRAGMA application_id"), 1515082565);
  EXPECT_EQ(query_int(*connection, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 9);
  // In LIKE, "_" stands for any one character. The pattern still leaves out the indexes SQLite
  // makes itself, whose names start with "sqlite_autoindex_".
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 5);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM palette WHERE palette_id = 'vellumo' AND builtin = 1"), 1);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM palette_state WHERE active_palette_id = 'vellumo'"), 1);
  // Foreign keys and the busy timeout belong to a connection and are not stored in the file, so
  // these two lines check what opening sets up on the connection.
  EXPECT_EQ(query_int(*connection, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(*connection, "PRAGMA busy_timeout"), 5000);
}

TEST(StoreOpen, ReopeningKeepsDataAndReseedsAMissingBuiltinPalette) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    auto connection = store->conn();
    ASSERT_TRUE(connection->exec("INSERT INTO chat_thread (thread_id, title, created_at, updated_at) VALUES ('t1', 'kept', 1, 1)"));
    // The built-in row is changed, not removed: the second open must leave the name of a row that
    // already exists alone.
    ASSERT_TRUE(connection->exec("UPDATE palette SET name = 'Renamed' WHERE palette_id = 'vellumo'"));
  }
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  auto connection = store->conn();
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM chat_thread"), 1);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM palette WHERE name = 'Renamed'"), 1);
  EXPECT_TRUE(quarantined_names(dir.path()).empty());
  EXPECT_EQ(store->quarantined(), std::nullopt);
}

// The cases fail as databases in different ways: no bytes, fewer than the 100 of a SQLite header,
// 100 bytes of plain text, and 115 bytes whose opening string differs from the real "SQLite format
// 3" in one character. SQLite itself would accept the empty file as an empty database; the store
// moves it aside all the same.
TEST(StoreOpen, MovesAsideFilesThatAreNotDatabasesWithTheirCompanions) {
  const struct {
    const char* what;
    std::string bytes;
    bool companions;
  } cases[] = {
      {"empty", "", false},
      {"ten bytes", "0123456789", true},
      {"text", std::string(100, 'x'), false},
      {"bad header", std::string("SQLite format 4") + std::string(100, '\0'), false},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto path = dir / "vellumo.db";
    write_file(path, c.bytes);
    if (c.companions) {
      write_file(dir / "vellumo.db-wal", "wal");
      write_file(dir / "vellumo.db-shm", "shm");
    }
    // Capturing starts before the open so that its warning is caught. One line is expected even
    // when three files move.
    test_support::LogCapture log;
    auto store = Store::open(path);
    ASSERT_TRUE(store) << c.what << ": " << store.error().text();

    const auto moved = quarantined_names(dir.path());
    ASSERT_EQ(moved.size(), c.companions ? 3u : 1u) << c.what;
    EXPECT_EQ(read_file(dir / moved[0]), c.bytes) << c.what;
    if (c.companions) {
      EXPECT_EQ(moved[1], moved[0] + "-shm");
      EXPECT_EQ(moved[2], moved[0] + "-wal");
      EXPECT_EQ(read_file(dir / moved[2]), "wal");
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0], "warning: quarantined database at " + path.string() + " (moved aside to " + (dir / moved[0]).string() + ")");
    EXPECT_EQ(store->quarantined(), dir / moved[0]) << c.what;
  }
}

// An application_id of 0 is what SQLite leaves when nobody sets one. Such a file is moved aside
// whatever its version, so {0, 5} is not refused as too new. With the store's own id, versions 0
// and 1 are moved aside, while 2 is migrated in a later test.
TEST(StoreOpen, MovesAsideDatabasesWithoutThisApplicationOrBelowVersionTwo) {
  const struct {
    std::int32_t application_id;
    std::uint32_t user_version;
  } cases[] = {{0, 0}, {0, 5}, {1515082565, 0}, {1515082565, 1}};
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto path = dir / "vellumo.db";
    make_sqlite_file(path, c.application_id, c.user_version);
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ(quarantined_names(dir.path()).size(), 1u) << c.application_id << "/" << c.user_version;
    EXPECT_EQ(query_int(*store->conn(), "PRAGMA user_version"), 3);
  }
}

// The foreign file has version 3, the supported one, so its id 7 alone causes the refusal; the
// newer file has the right id, so version 4 alone does.
TEST(StoreOpen, RefusesAndLeavesUntouchedAnotherProgramsOrANewerFile) {
  test_support::TempDir dir;
  const auto foreign = dir / "foreign.db";
  const auto newer = dir / "newer.db";
  make_sqlite_file(foreign, 7, 3);
  make_sqlite_file(newer, 1515082565, 4);
  // Taken before the opens and compared afterwards, so that even a changed header field would
  // show.
  const auto foreign_bytes = read_file(foreign);
  const auto newer_bytes = read_file(newer);

  auto refused = Store::open(foreign);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "core store error at " + foreign.string() +
                                        ": the file belongs to another application (application_id 7); Vellumo will not overwrite it");
  auto too_new = Store::open(newer);
  ASSERT_FALSE(too_new);
  EXPECT_EQ(too_new.error().kind, core::CoreError::Kind::TooNew);
  EXPECT_EQ(too_new.error().text(), "core store at " + newer.string() +
                                        " has schema_version 4, which is newer than this binary supports (3); delete this "
                                        "file (and any -wal/-shm siblings) to start fresh: " + newer.string());

  EXPECT_EQ(read_file(foreign), foreign_bytes);
  EXPECT_EQ(read_file(newer), newer_bytes);
  EXPECT_TRUE(quarantined_names(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir / "foreign.db-wal"));
}

TEST(StoreOpen, MigratesAVersionTwoFileInPlace) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    auto connection = store->conn();
    ASSERT_TRUE(connection->exec("INSERT INTO chat_thread (thread_id, title, created_at, updated_at) VALUES ('t1', 'old', 1, 1)"));
    // Turns a current file back into a version 2 one: the table that the migration must add is
    // dropped and the version lowered. The thread row inserted above shows that the file was
    // upgraded rather than replaced.
    ASSERT_TRUE(connection->exec("DROP TABLE chat_preference; PRAGMA user_version = 2"));
  }
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  auto connection = store->conn();
  EXPECT_EQ(query_int(*connection, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_master WHERE name = 'chat_preference'"), 1);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM chat_thread"), 1);
  EXPECT_TRUE(quarantined_names(dir.path()).empty());
}

// The version stays 3 here, so no migration runs and the lost table is an error. The same kind of
// loss under version 2, as in the test above, is made good.
TEST(StoreOpen, ReportsAMissingTableOfAVersionThreeFile) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->conn()->exec("DROP TABLE chat_prompt"));
  }
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "core schema v3: schema v3 is incomplete: table 'chat_prompt' is missing");
}

TEST(StoreOpen, RefusesAFolderAndAMissingParent) {
  test_support::TempDir dir;
  auto folder = Store::open(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "core store error at " + dir.path().string() + ": the database path is not a file");
  auto orphan = Store::open(dir / "missing" / "vellumo.db");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind, core::CoreError::Kind::Store);
  // A refused open must not create the parent folder either.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(StoreOpen, TreatsAFileColonNameAsAFileName) {
  test_support::TempDir dir;
  const auto previous = fs::current_path();
  // The name must be relative to start with "file:", since an absolute path starts with "/". Read
  // as a URI, mode=memory would give a database in memory and no file on disk.
  fs::current_path(dir.path());
  auto store = Store::open("file:notes.db?mode=memory");
  // The working directory belongs to the whole process, so it is restored before the first ASSERT
  // that could leave the test.
  fs::current_path(previous);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_TRUE(fs::is_regular_file(dir / "file:notes.db?mode=memory"));
}

// Starts the worker program on `database` and returns its pid without waiting, or -1 when it could
// not be started; the caller must collect it with waitpid. posix_spawn returns an error number, 0
// meaning success.
int spawn_worker(const fs::path& database) {
  const std::string program = std::string(VELLUMO_TEST_PROGRAMS_DIR) + "/store_open_worker";
  std::string argument = database.string();
  char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

TEST(StoreOpen, TwoProcessesOpeningOneNewFileBothSucceedWithoutQuarantine) {
  test_support::TempDir dir;
  for (int round = 0; round < 10; ++round) {
    const auto path = dir / ("race-" + std::to_string(round) + ".db");
    std::vector<pid_t> workers;
    // Four workers per round are started before any is waited for, so their opens can overlap. A
    // new file name each round repeats the contest to create it.
    for (int i = 0; i < 4; ++i) workers.push_back(spawn_worker(path));
    for (const pid_t pid : workers) {
      // Must come before waitpid, to which -1 would mean any child.
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
  EXPECT_TRUE(quarantined_names(dir.path()).empty());
}

}  // namespace

namespace {

// The desktop program and the command line keep one file open at once.
TEST(StoreOpen, ASecondOpenerKeepsAStoreThatIsStillOpen) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  auto first = Store::open(path);
  ASSERT_TRUE(first);
  auto second = Store::open(path);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(quarantined_names(dir.path()).empty());
  // The first store is still usable after the second open, and the palette was not seeded twice.
  EXPECT_EQ(query_int(*first->conn(), "SELECT count(*) FROM palette"), 1);
}

// Readers lent at once are connections of their own, which cannot write; they close before the
// writer, which, last, folds the log back into the file, so a closed store leaves no "-wal".
TEST(StoreReaders, AreTheirOwnReadOnlyAndCloseBeforeTheWriter) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE(core::chat::chat_thread_create(*store, "t1", "Kept", 1));
    ASSERT_TRUE(core::chat::chat_message_append_with_meta(*store, "t1", "user", "hi", 2, ""));
    // Declared after the store, both readers are destroyed before it when the block ends.
    auto first = store->reader();
    auto second = store->reader();
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)->handle(), (*second)->handle());
    EXPECT_NE((*first)->handle(), store->conn()->handle());
    EXPECT_EQ(query_int(**first, "SELECT count(*) FROM chat_message"), 1);
    const auto refused = (*second)->exec("DELETE FROM chat_message");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().primary(), SQLITE_READONLY);
    // Shows that the log exists while the store is open; without this, its absence after the block
    // would prove nothing.
    ASSERT_TRUE(fs::exists(fs::path(path.string() + "-wal")));
  }
  EXPECT_FALSE(fs::exists(fs::path(path.string() + "-wal")));
}

}  // namespace
