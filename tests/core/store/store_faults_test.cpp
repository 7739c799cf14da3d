// Each file call and schema batch of opening fails once: the store's own message comes back, and every
// byte stored before is still there, at the path or moved aside, never deleted.
#include "core/chat/thread_store.h"
#include "core/store/store.h"
#include "support/fake_tools.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using core::CoreError;
using core::os::OsCalls;
using core::store::Store;
using test_support::OsFault;

using test_support::read_file;

void make_store_with_a_thread(const fs::path& path) {
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  ASSERT_TRUE(core::chat::chat_thread_create(*store, "t1", "Kept", 1));
}

void expect_thread_kept(const fs::path& path) {
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().text();
  auto thread = core::chat::chat_thread_get(*store, "t1");
  ASSERT_TRUE(thread && *thread);
  EXPECT_EQ((*thread)->title, "Kept");
}

TEST(StoreFaults, AFailedInspectionOfAnExistingFileNamesTheSystemErrorAndKeepsIt) {
  const struct {
    std::string_view name;
    std::function<OsFault()> fault;
    std::string message;
  } cases[] = {
      {"stat", [] { return OsFault::fail<&OsCalls::stat>(EACCES, {.path_has = "vellumo.db"}); },
       fmt::format("could not inspect the database file: {}", std::strerror(EACCES))},
      {"open", [] { return OsFault::fail<&OsCalls::open>(EMFILE, {.path_has = "vellumo.db"}); },
       fmt::format("could not read the database file: {}", std::strerror(EMFILE))},
      {"read", [] { return OsFault::fail<&OsCalls::read>(EIO); },
       fmt::format("could not read the database header: {}", std::strerror(EIO))},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto path = dir / "vellumo.db";
    make_store_with_a_thread(path);
    {
      const auto fault = c.fault();
      auto opened = Store::open(path);
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error().text(), CoreError::store(path, c.message).text()) << c.name;
      EXPECT_EQ(fault.failed(), 1) << c.name;
    }
    expect_thread_kept(path);
  }
}

TEST(StoreFaults, AFailedQuarantineRenameKeepsEveryFileAndNamesBothPaths) {
  // The main file's move fails: it stays where it was. The -wal move fails: the main file stays
  // moved aside, the companion stays in place.
  for (const std::string suffix : {"", "-wal"}) {
    test_support::TempDir dir;
    const auto path = dir / "vellumo.db";
    std::ofstream(path, std::ios::binary) << "not a database";
    std::ofstream(path.string() + "-wal", std::ios::binary) << "wal bytes";
    const auto fault = OsFault::fail<&OsCalls::rename>(EXDEV, {.path_has = "vellumo.db" + suffix});
    auto opened = Store::open(path);
    ASSERT_FALSE(opened) << suffix;
    const std::string text = opened.error().text();
    const std::string source = path.string() + suffix;
    EXPECT_TRUE(text.starts_with(CoreError::store(path, fmt::format("could not quarantine {} to {}.quarantine-", source,
                                                                    path.string())).text()))
        << text;
    EXPECT_TRUE(text.ends_with(fmt::format("{}: {}", suffix, std::strerror(EXDEV)))) << text;
    EXPECT_EQ(read_file(source), suffix.empty() ? "not a database" : "wal bytes");
    std::size_t moved = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      moved += entry.path().filename().string().find(".quarantine-") != std::string::npos;
    EXPECT_EQ(moved, suffix.empty() ? 0u : 1u) << suffix;
  }
}

TEST(StoreFaults, AFailedMigrationBatchLeavesTheFileAtVersionTwoWithItsRows) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  make_store_with_a_thread(path);
  {
    // A version-2 file that already holds the table the migration creates: the batch fails.
    auto connection = core::sqlite::Connection::open(path);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->exec("PRAGMA user_version = 2"));
  }
  auto opened = Store::open(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(),
            "core schema v3: could not migrate schema v2 to v3: table chat_preference already exists");
  auto connection = core::sqlite::Connection::open(path);
  ASSERT_TRUE(connection);
  auto statement = connection->prepare("SELECT (SELECT user_version FROM pragma_user_version), title FROM chat_thread");
  ASSERT_TRUE(statement);
  auto row = statement->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(statement->column_int64(0), 2);
  EXPECT_EQ(statement->column_text(1), "Kept");
}

}  // namespace
