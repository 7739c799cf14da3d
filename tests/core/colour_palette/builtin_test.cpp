// The builtin palette seeded into every database file, and its re-seeding at each opening.
#include "core/colour_palette/builtin.h"

#include "core/colour_palette/palette_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using core::store::Store;

// EXPECT is used because ASSERT can only return from a void function. A failed opening is
// therefore reported first, and the value is still asked for afterwards.
Store open_store(const std::filesystem::path& path) {
  auto store = Store::open(path);
  EXPECT_TRUE(store) << store.error().text();
  return std::move(store).value();
}

struct BuiltinRow {
  std::string name;
  std::string tokens_json;
  std::int64_t builtin = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// Plain SQL shows the stored text and flag as they are, without the parsing done by the palette
// functions. The guard is declared before the statement, so the statement is destroyed first,
// while the guard still holds the connection.
BuiltinRow raw_builtin_row(const Store& store) {
  auto guard = store.conn();
  auto statement = guard->prepare(
      "SELECT name, tokens_json, builtin, created_at, updated_at FROM palette WHERE palette_id = 'vellumo'");
  EXPECT_TRUE(statement);
  auto row = statement->step();
  EXPECT_TRUE(row && *row);
  return {statement->column_text(0), statement->column_text(1), statement->column_int64(2), statement->column_int64(3),
          statement->column_int64(4)};
}

TEST(BuiltinPalette, NewFileHoldsTheBuiltinAsCompactSortedJsonAndMakesItActive) {
  test_support::TempDir dir;
  auto store = open_store(dir / "vellumo.db");

  const auto row = raw_builtin_row(store);
  EXPECT_EQ(row.name, "Vellumo");
  EXPECT_EQ(row.builtin, 1);
  EXPECT_EQ(row.created_at, row.updated_at);
  // The text has no spaces and its keys are sorted by name: accent, accent_gold, accent_lime. The
  // byte form is checked only at the two ends; the parsed comparison below covers the tokens
  // between them.
  EXPECT_TRUE(row.tokens_json.starts_with(R"({"accent":"#c77d4c","accent_gold":"#edef71","accent_lime":"#acda52",)"))
      << row.tokens_json;
  EXPECT_TRUE(row.tokens_json.ends_with(R"("text_dim":"#a08a74","text_muted":"#bda78f"})")) << row.tokens_json;
  EXPECT_EQ(nlohmann::json::parse(row.tokens_json), core::colour_palette::validate::builtin_tokens());
  EXPECT_EQ(core::colour_palette::validate::builtin_tokens().size(), 21u);

  auto active = core::colour_palette::palette_active_id(store);
  ASSERT_TRUE(active) << active.error().text();
  EXPECT_EQ(*active, "vellumo");
}

TEST(BuiltinPalette, ReopeningLeavesARenamedAndRecolouredBuiltinAsItIs) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    // The inner block destroys this store before the file is opened a second time.
    auto store = open_store(path);
    auto saved = core::colour_palette::palette_save(store, "vellumo", "Mine", {{"base", "#010203"}}, 5);
    ASSERT_TRUE(saved) << saved.error().text();
  }
  auto store = open_store(path);
  const auto row = raw_builtin_row(store);
  EXPECT_EQ(row.name, "Mine");
  EXPECT_EQ(nlohmann::json::parse(row.tokens_json)["base"], "#010203");
  // The time 5 came from the save, so a seeding that rewrote the existing row would replace it.
  EXPECT_EQ(row.updated_at, 5);
}

TEST(BuiltinPalette, ReopeningRecreatesAMissingStateRowPointingAtTheBuiltin) {
  test_support::TempDir dir;
  const auto path = dir / "vellumo.db";
  {
    auto store = open_store(path);
    ASSERT_TRUE(core::colour_palette::palette_save(store, "ocean", "Ocean", nlohmann::json::object(), 1));
    // Another palette is made active first, so "vellumo" at the end must come from the recreated
    // row and not from a choice that survived.
    ASSERT_TRUE(core::colour_palette::palette_set_active(store, "ocean", 2));
    ASSERT_TRUE(store.conn()->exec("DELETE FROM palette_state"));
  }
  auto store = open_store(path);
  auto active = core::colour_palette::palette_active_id(store);
  ASSERT_TRUE(active) << active.error().text();
  EXPECT_EQ(*active, "vellumo");
}

TEST(BuiltinPalette, SeedingAFileThatHoldsBothRowsWritesNothing) {
  // A file that may only be read must still open and list: seeding used to write on every open.
  test_support::TempDir dir;
  { open_store(dir / "vellumo.db"); }
  // The store opened above has already written both rows. A bare connection is used now so that
  // the seeding call is the only step under test.
  auto read_only = core::sqlite::Connection::open_read_only(dir / "vellumo.db");
  ASSERT_TRUE(read_only) << read_only.error().text();
  auto seeded = core::colour_palette::store::seed_builtin(*read_only);
  EXPECT_TRUE(seeded) << seeded.error().text();
  // This delete has to fail: it proves that the connection refuses writes, without which the
  // successful seeding would say nothing.
  EXPECT_FALSE(read_only->exec("DELETE FROM palette_state")) << "the connection can write";
}

}  // namespace
