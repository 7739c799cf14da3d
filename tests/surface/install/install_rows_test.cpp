/*
 * Covers the registry table of installed surfaces: writing, reading, listing and deleting rows,
 * and turning a row's origin columns back into an origin. Most tests use a real store and go
 * through the row functions. Some reach past them with plain SQL, either to look at the raw
 * columns or to plant a row that the table's checks would refuse. The last test calls the column
 * conversion directly and needs no store.
 */
#include "surface/install/install_rows.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using namespace surface::install;

class InstallRows : public test_support::StoreTest {
 protected:
  // The install folder is derived from the id, and the other fields are fixed values, so tests
  // vary just the id, name and origin.
  SurfaceInstallRow row(std::string id, std::string name, Origin origin = Origin::local("/src/demo")) const {
    return {.surface_id = id, .name = name, .version = "1", .install_dir = "/s/" + id, .manifest_json = "{}",
            .installed_at = 7, .origin = std::move(origin)};
  }
  // Writes a row this build never writes, past the table's own checks.
  void put_raw(std::string_view values) const {
    auto conn = store().conn();
    ASSERT_TRUE(conn->exec("PRAGMA ignore_check_constraints = ON"));
    ASSERT_TRUE(conn->exec(std::string("INSERT INTO surface_install VALUES (") + std::string(values) + ")"));
    ASSERT_TRUE(conn->exec("PRAGMA ignore_check_constraints = OFF"));
  }
};

TEST_F(InstallRows, RoundTripBothOriginKindsAndReplaceEveryColumn) {
  ASSERT_TRUE(surface_install_put(store(), row("demo", "Demo")));
  auto local = surface_install_get(store(), "demo");
  ASSERT_TRUE(local && *local);
  EXPECT_EQ((*local)->origin.kind, Origin::Kind::Local);
  EXPECT_EQ((*local)->origin.path, "/src/demo");
  {
    auto conn = store().conn();
    // Reads the columns directly to fix how a local origin is stored: the path goes in the
    // workbench column, the ref is empty text, the commit is NULL and the dirty flag is 0.
    auto columns = conn->prepare("SELECT origin_ref, commit_sha IS NULL, workbench_dir, workbench_dirty FROM surface_install");
    ASSERT_TRUE(columns && *columns->step());
    EXPECT_EQ(columns->column_text(0), "");
    EXPECT_EQ(columns->column_int64(1), 1);
    EXPECT_EQ(columns->column_text(2), "/src/demo");
    EXPECT_EQ(columns->column_int64(3), 0);
  }

  // The id is the same as before, so this write must replace the row. The origin changes kind, and
  // no old value such as the local path may shine through.
  auto git = row("demo", "Demo Two", Origin::git("o/r", "/w/r", std::nullopt, true));
  git.installed_at = 9;
  ASSERT_TRUE(surface_install_put(store(), git));
  auto replaced = surface_install_get(store(), "demo");
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->name, "Demo Two");
  EXPECT_EQ((*replaced)->installed_at, 9);
  EXPECT_EQ((*replaced)->origin.kind, Origin::Kind::Git);
  EXPECT_EQ((*replaced)->origin.repo, "o/r");
  EXPECT_FALSE((*replaced)->origin.commit);
  EXPECT_TRUE((*replaced)->origin.dirty);
  EXPECT_EQ((*replaced)->origin.describe(),
            "https://github.com/o/r at an unknown commit (workbench /w/r, with uncommitted changes in the workbench)");
}

TEST_F(InstallRows, MissingRowsAreNoErrorAndTableRulesRefuseWrites) {
  // The result has two layers: the read succeeded, and the optional inside it is empty. Deleting
  // an unknown id likewise reports false and no error.
  auto none = surface_install_get(store(), "nobody");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(surface_install_delete(store(), "nobody"), false);
  auto long_name = surface_install_put(store(), row("demo", std::string(65, 'n')));
  ASSERT_FALSE(long_name);
  // Just the lead-in is compared, since the rest of the message is left to the database.
  EXPECT_EQ(long_name.error().message.rfind("surface registry write failed: ", 0), 0u) << long_name.error().message;
  auto bad_commit = surface_install_put(store(), row("demo", "D", Origin::git("o/r", "/w", "ABCDEF1", false)));
  ASSERT_FALSE(bad_commit);
  // Neither refused write may leave a row behind.
  EXPECT_TRUE(surface_install_list(store())->empty());
}

TEST_F(InstallRows, ListsByNameWithoutCaseThenById) {
  // Without case the first two names are equal, so the id decides and 'a' comes before 'x'.
  // Insertion order and plain byte order would both put 'x' first, which is why the rows are
  // written this way round.
  ASSERT_TRUE(surface_install_put(store(), row("x", "Alpha")));
  ASSERT_TRUE(surface_install_put(store(), row("a", "alpha")));
  ASSERT_TRUE(surface_install_put(store(), row("b", "beta")));
  auto rows = surface_install_list(store());
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].surface_id, "a");
  EXPECT_EQ((*rows)[1].surface_id, "x");
  EXPECT_EQ((*rows)[2].surface_id, "b");
  EXPECT_EQ(surface_install_delete(store(), "x"), true);
}

TEST_F(InstallRows, RowsOfOriginsThisBuildNeverWritesFailToRead) {
  // The origin kind is the seventh value. The error counts columns from zero and therefore reports
  // index 6.
  put_raw("'odd', 'Odd', '1', '/s', '{}', 1, 'svn', 'x', NULL, '/w', 0");
  auto get = surface_install_get(store(), "odd");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().text(), "surface error at " + store().path().string() +
                                    ": surface registry read failed: Conversion error from type Text at index: 6, 'svn' is not "
                                    "an origin this build writes");
  // One unreadable row fails the whole list instead of being skipped. The lead-in differs from
  // that of a single read.
  auto list = surface_install_list(store());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message,
            "surface registry row failed: Conversion error from type Text at index: 6, 'svn' is not an origin this build writes");
}

TEST(OriginFromColumns, FollowsTheRowRules) {
  // A local origin takes its path from whichever of the ref and the workbench is not blank, and a
  // lone space counts as blank. A commit or dirty flag on such a row doesn't make it fail.
  EXPECT_EQ(origin_from_columns("local", "/ref", std::nullopt, " ", false)->path, "/ref");
  EXPECT_EQ(origin_from_columns("local", "", "abc1234", "/wb", true)->path, "/wb");
  EXPECT_EQ(origin_from_columns("git", "  ", std::nullopt, "/w", false).error(),
            "a git origin without a repo is not a row this build writes");
  EXPECT_EQ(origin_from_columns("git", "o/r", std::nullopt, std::nullopt, false).error(),
            "a git origin without a workbench folder is not a row this build writes");
  // The kind is matched with its case, so a capital letter makes it unknown.
  EXPECT_EQ(origin_from_columns("Local", "", std::nullopt, "/w", false).error(), "'Local' is not an origin this build writes");
  auto git = origin_from_columns("git", "o/r", "abc1234", "/w", true);
  ASSERT_TRUE(git);
  EXPECT_EQ(git->describe(), "https://github.com/o/r at commit abc1234 (workbench /w, with uncommitted changes in the workbench)");
  EXPECT_EQ(Origin::git("o/r", "/w", "abc1234", false).describe(), "https://github.com/o/r at commit abc1234 (workbench /w)");
  // A path is kept as raw bytes, and a byte that is not UTF-8 is replaced when the origin is
  // described.
  EXPECT_EQ(Origin::local(std::string("/a/\xff")).describe(), "the folder /a/\uFFFD");
}

}  // namespace
