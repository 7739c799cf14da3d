// Palette rows: saving with merged colours, listing order, the active palette, deletion rules
// and restoring the builtin colours.
#include "core/colour_palette/palette_store.h"

#include "core/colour_palette/builtin.h"
#include "core/store/store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using core::store::Store;
namespace ops = core::colour_palette;

class PaletteStore : public test_support::StoreTest {
 protected:
  // The expected text goes through the store's own error function, so the tests spell out the
  // message alone and follow along if the store changes how it frames one.
  std::string store_error(std::string_view message) const { return store().error(std::string(message)).text(); }

  // The ids keep the order in which the list call returns them, so comparing against a vector
  // checks both the order and the absence of extra rows.
  std::vector<std::string> listed_ids() const {
    auto rows = ops::palette_list(store());
    EXPECT_TRUE(rows) << rows.error().text();
    std::vector<std::string> ids;
    for (const auto& row : *rows) ids.push_back(row.palette_id);
    return ids;
  }
};

TEST_F(PaletteStore, NewPaletteCopiesTheBuiltinColoursAndTakesThePatch) {
  // The id is trimmed and lowered, the name is only trimmed, and the colour is trimmed and
  // lowered: " #ABCDEF " is stored as "#abcdef".
  auto saved = ops::palette_save(store(), "  Ocean ", " Ocean blue ", {{"base", " #ABCDEF "}}, 100);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->palette_id, "ocean");
  EXPECT_EQ(saved->name, "Ocean blue");
  EXPECT_FALSE(saved->builtin);
  EXPECT_EQ(saved->created_at, 100);
  EXPECT_EQ(saved->updated_at, 100);
  // Starting from the builtin colours and changing one token proves that the other twenty were
  // copied untouched.
  auto expected = core::colour_palette::validate::builtin_tokens();
  expected["base"] = "#abcdef";
  EXPECT_EQ(saved->tokens, expected);

  auto plain = ops::palette_save(store(), "plain", "Plain", nlohmann::json::object(), 100);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(plain->tokens, core::colour_palette::validate::builtin_tokens());
}

TEST_F(PaletteStore, LaterSaveUnderAnotherCaseMergesIntoTheSamePaletteAndKeepsItsCreationTime) {
  ASSERT_TRUE(ops::palette_save(store(), "Ocean", "Ocean", {{"base", "#111111"}}, 100));
  // Both spellings normalise to "ocean", so this is an update. The patch names only fg, so base
  // can keep "#111111" only if the save merges into the stored colours and not into the builtin
  // ones.
  auto again = ops::palette_save(store(), "ocean", "Sea", {{"fg", "#222222"}}, 200);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->name, "Sea");
  EXPECT_EQ(again->tokens["base"], "#111111");
  EXPECT_EQ(again->tokens["fg"], "#222222");
  EXPECT_EQ(again->created_at, 100);
  EXPECT_EQ(again->updated_at, 200);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vellumo", "ocean"}));
}

TEST_F(PaletteStore, RefusedSavesWriteNothing) {
  const std::string id_refusal =
      "a palette id needs 1–64 lowercase letters, digits, dashes, dots or underscores, starting with a letter or digit";
  // Leading dashes, dots and underscores survive normalisation and then break the rule on the
  // first character. "!!!" fails differently: replacement dashes are never put in front, so
  // nothing is left of it. A name of 81 characters is the shortest that is too long.
  const struct {
    std::string id;
    std::string name;
    nlohmann::json patch;
    std::string message;
  } cases[] = {
      {"_ocean", "Ocean", nlohmann::json::object(), id_refusal},
      {"-ocean", "Ocean", nlohmann::json::object(), id_refusal},
      {".ocean", "Ocean", nlohmann::json::object(), id_refusal},
      {"!!!", "Ocean", nlohmann::json::object(), id_refusal},
      {"ocean", " \t ", nlohmann::json::object(), "a palette needs a name — the settings screen shows it as the title"},
      {"ocean", std::string(81, 'n'), nlohmann::json::object(), "a palette name must be at most 80 characters"},
      {"ocean", "Ocean", nlohmann::json::array(), "palette tokens to change must be a JSON object"},
      {"ocean", "Ocean", {{"base", "#abc"}}, "palette token 'base' is '#abc', which is not a #rrggbb colour"},
  };
  for (const auto& c : cases) {
    auto saved = ops::palette_save(store(), c.id, c.name, c.patch, 1);
    ASSERT_FALSE(saved) << c.id << " " << c.name;
    EXPECT_EQ(saved.error().kind, core::CoreError::Kind::Store);
    EXPECT_EQ(saved.error().text(), store_error(c.message));
  }
  // One check after the loop is enough, because a row written by one of the refused saves would
  // still be listed here.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vellumo"}));
}

TEST_F(PaletteStore, NameLengthCountsCharactersNotBytes) {
  std::string two_byte;
  // Each é takes two bytes, so this name is 160 bytes long but exactly 80 characters. A limit
  // measured in bytes would refuse it.
  for (int i = 0; i < 80; ++i) two_byte += "\xc3\xa9";  // é
  EXPECT_TRUE(ops::palette_save(store(), "a", std::string(80, 'n'), nlohmann::json::object(), 1));
  EXPECT_TRUE(ops::palette_save(store(), "b", two_byte, nlohmann::json::object(), 1));
}

TEST_F(PaletteStore, SavingTheBuiltinKeepsItBuiltinAndActive) {
  // The creation time of the builtin was set by the seeding, so it has to be read before the save
  // in order to be compared afterwards.
  auto before = ops::palette_get(store(), "vellumo");
  ASSERT_TRUE(before && *before);
  // The capitals fold to the builtin's id. The save must update that row and leave its builtin
  // flag and creation time alone.
  auto saved = ops::palette_save(store(), "VELLUMO", "Mine", {{"ring", "#333333"}}, 9);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_TRUE(saved->builtin);
  EXPECT_EQ(saved->created_at, (*before)->created_at);
  EXPECT_EQ(saved->updated_at, 9);
  EXPECT_EQ(saved->name, "Mine");
  EXPECT_EQ(*ops::palette_active_id(store()), "vellumo");
}

TEST_F(PaletteStore, UnreadableStoredColoursReadAsNullAndNeedAllTokensToSave) {
  ASSERT_TRUE(ops::palette_save(store(), "ocean", "Ocean", nlohmann::json::object(), 1));
  // The table's checks would reject this cut-off JSON, so they are suspended for the one update
  // and switched on again in the same call, before the connection is used for anything else.
  ASSERT_TRUE(store().conn()->exec(
      "PRAGMA ignore_check_constraints = ON; UPDATE palette SET tokens_json = '{\"base\":' WHERE palette_id = "
      "'ocean'; PRAGMA ignore_check_constraints = OFF;"));

  auto row = ops::palette_get(store(), "ocean");
  ASSERT_TRUE(row && *row);
  // Broken colours come back as null in an otherwise readable row, so the palette can still be
  // fetched and then repaired by a full save.
  EXPECT_TRUE((*row)->tokens.is_null());

  auto partial = ops::palette_save(store(), "ocean", "Ocean", {{"base", "#000000"}}, 2);
  ASSERT_FALSE(partial);
  // With nothing readable to merge into, the patch has to stand alone. It supplies base, so the
  // missing names begin with panel, the next in vocabulary order.
  EXPECT_NE(partial.error().text().find("missing palette token(s): panel,"), std::string::npos);

  auto whole = ops::palette_save(store(), "ocean", "Ocean", core::colour_palette::validate::builtin_tokens(), 2);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->tokens, core::colour_palette::validate::builtin_tokens());
}

TEST_F(PaletteStore, ListsTheBuiltinFirstThenByNameWithoutCaseThenById) {
  // The builtin leads although "Aardvark" and "apple" sort before its name. "apple" and "Apple"
  // are equal without case, so the id decides and a2 precedes b1, although b1 was saved first.
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"b1", "apple"}, {"c3", "banana"}, {"a2", "Apple"}, {"zz", "Aardvark"}}) {
    ASSERT_TRUE(ops::palette_save(store(), id, name, nlohmann::json::object(), 1));
  }
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vellumo", "zz", "a2", "b1", "c3"}));
}

TEST_F(PaletteStore, SetActiveMatchesTheIdExactly) {
  ASSERT_TRUE(ops::palette_save(store(), "ocean", "Ocean", nlohmann::json::object(), 1));

  // Saving folds "Ocean" to "ocean", but choosing the active palette does no such folding. Callers
  // must pass the id as it was returned by the save or the list.
  auto wrong_case = ops::palette_set_active(store(), "Ocean", 2);
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error().text(), store_error("no palette 'Ocean'"));
  EXPECT_EQ(*ops::palette_active_id(store()), "vellumo");

  auto chosen = ops::palette_set_active(store(), "ocean", 2);
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(chosen->palette_id, "ocean");
  auto active = ops::palette_active(store());
  ASSERT_TRUE(active) << active.error().text();
  EXPECT_EQ(active->palette_id, "ocean");
}

TEST_F(PaletteStore, ActiveFallsBackToTheBuiltinWhenTheStateRowIsMissing) {
  ASSERT_TRUE(store().conn()->exec("DELETE FROM palette_state"));
  auto id = ops::palette_active_id(store());
  ASSERT_TRUE(id);
  // The id call reports the absent row as an empty optional; the fallback to the builtin happens
  // only in the call that returns the whole palette.
  EXPECT_FALSE(*id);
  auto active = ops::palette_active(store());
  ASSERT_TRUE(active) << active.error().text();
  EXPECT_EQ(active->palette_id, "vellumo");

  // With the palette rows gone as well there is nothing to fall back to, and the call fails
  // instead of inventing colours.
  ASSERT_TRUE(store().conn()->exec("DELETE FROM palette"));
  auto none = ops::palette_active(store());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), store_error("the builtin palette is missing"));
}

TEST_F(PaletteStore, DeleteRefusesTheBuiltinAndTheActivePaletteAndIgnoresUnknownIds) {
  ASSERT_TRUE(ops::palette_save(store(), "ocean", "Ocean", nlohmann::json::object(), 1));
  ASSERT_TRUE(ops::palette_save(store(), "dusk", "Dusk", nlohmann::json::object(), 1));
  ASSERT_TRUE(ops::palette_set_active(store(), "ocean", 2));

  // "ocean" is the active palette at this point, so this refusal can only come from the builtin
  // rule and not from the rule about the palette in use.
  auto builtin = ops::palette_delete(store(), "vellumo");
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error().text(), store_error("'vellumo' is Vellumo's builtin palette and cannot be deleted"));
  auto active = ops::palette_delete(store(), "ocean");
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().text(), store_error("'ocean' is the palette in use — switch to another one first"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vellumo", "dusk", "ocean"}));

  auto unknown = ops::palette_delete(store(), "nowhere");
  ASSERT_TRUE(unknown) << unknown.error().text();
  // An unknown id is a successful call that answers false, and a real deletion answers true, so
  // deleting twice is harmless for a caller.
  EXPECT_FALSE(*unknown);
  auto dusk = ops::palette_delete(store(), "dusk");
  ASSERT_TRUE(dusk) << dusk.error().text();
  EXPECT_TRUE(*dusk);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vellumo", "ocean"}));
}

TEST_F(PaletteStore, ResetRestoresTheBuiltinColoursButNotItsName) {
  ASSERT_TRUE(ops::palette_save(store(), "vellumo", "Mine", {{"base", "#000000"}, {"fg", "#ffffff"}}, 5));
  ASSERT_TRUE(ops::palette_save(store(), "ocean", "Ocean", nlohmann::json::object(), 5));
  // Another palette is in use during the reset, which lets the last check show that restoring the
  // colours does not also switch to the builtin.
  ASSERT_TRUE(ops::palette_set_active(store(), "ocean", 5));

  auto reset = ops::palette_reset_builtin(store(), 7);
  ASSERT_TRUE(reset) << reset.error().text();
  EXPECT_EQ(reset->tokens, core::colour_palette::validate::builtin_tokens());
  EXPECT_EQ(reset->name, "Mine");
  EXPECT_EQ(reset->updated_at, 7);
  EXPECT_EQ(*ops::palette_active_id(store()), "ocean");
}

// Each save merges into the row it replaces, so concurrent saves of different tokens all land
// and none fails for a transaction already open on the shared connection.
TEST_F(PaletteStore, ConcurrentSavesOfOnePaletteLoseNoToken) {
  // The row exists before the threads start, so each save in the race is a merge into it and not a
  // first creation.
  ASSERT_TRUE(ops::palette_save(store(), "ocean", "Ocean", nlohmann::json::object(), 1));
  const std::vector<std::string> tokens = {"base", "panel", "fg", "ring"};
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    // The index is captured by value because the loop changes it while the thread runs. The rest
    // is captured by reference and outlives the threads, as they are joined below.
    writers.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // Eight bytes hold the hash, six digits and the closing NUL. The index stays below 4 and
        // the round below 25, so each number fits its two digits.
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<int>(t), round, round);
        if (!ops::palette_save(store(), "ocean", "Ocean", {{tokens[t], colour}}, round)) ++failures;
      }
    });
  }
  // The joins must come before the row is read, and a thread destroyed while still joinable would
  // end the program.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  auto row = ops::palette_get(store(), "ocean");
  ASSERT_TRUE(row && *row);
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    char colour[8];
    // The last round is 24, which is 18 in hexadecimal, so the writer with index 2 must leave fg
    // at "#021818". A save that merged into an outdated row would put back another token's older
    // round.
    std::snprintf(colour, sizeof colour, "#%02x1818", static_cast<int>(t));
    EXPECT_EQ((*row)->tokens[tokens[t]], colour) << tokens[t];
  }
}

}  // namespace
