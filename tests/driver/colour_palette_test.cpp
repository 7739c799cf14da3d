// The palette operations: views with their `active` flags and key order, error texts, the schema.
#include "driver/colour_palette.h"

#include "core/json/view_json.h"
#include "core/colour_palette/builtin.h"
#include "core/store/store.h"
#include "support/services_test.h"

#include <gtest/gtest.h>

namespace {

using core::store::Store;
namespace colour_palette = driver::colour_palette;

// listed() reduces the views to pairs of id and flag in listing order, so one comparison checks
// both the order and which palette is active.
class PaletteOperations : public test_support::ServicesTest {
 protected:
  std::vector<std::pair<std::string, bool>> listed() const {
    auto views = colour_palette::palette_list(services());
    EXPECT_TRUE(views) << views.error();
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& view : *views) out.emplace_back(view.palette_id, view.active);
    return out;
  }
};

TEST_F(PaletteOperations, NewDatabaseListsTheActiveBuiltinWithKeysInViewOrder) {
  auto views = colour_palette::palette_list(services());
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ((*views)[0].name, "Vellumo");
  EXPECT_TRUE((*views)[0].builtin);
  EXPECT_TRUE((*views)[0].active);

  const auto json = core::json::to_ordered((*views)[0]);
  std::vector<std::string> keys;
  for (const auto& [key, _] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"palette_id", "name", "tokens", "builtin", "active", "created_at",
                                            "updated_at"}));
  // The schema test at the end spells out the same 21 names, so a new token changes both places.
  EXPECT_EQ(json["tokens"].size(), 21u);
}

TEST_F(PaletteOperations, ActiveFlagFollowsTheStateRowThroughSaveChooseAndReset) {
  m_clock.set(1'000);
  // The id comes back in lower case. Saving does not choose the palette, and a palette may set
  // just some of the tokens.
  auto saved = colour_palette::palette_save(services(), {.palette_id = "Ocean", .name = "Ocean", .tokens = {{"base", "#102030"}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->palette_id, "ocean");
  EXPECT_FALSE(saved->active);
  EXPECT_EQ(saved->created_at, 1'000u);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"vellumo", true}, {"ocean", false}}));

  auto chosen = colour_palette::palette_set_active(services(), {.palette_id = "ocean"});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_TRUE(chosen->active);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"vellumo", false}, {"ocean", true}}));

  m_clock.set(2'000);
  // Saving under a taken id replaces the palette but keeps its creation time: created_at stays
  // 1000 while updated_at moves to 2000. The active flag survives too, and an empty token object
  // is accepted.
  auto resaved = colour_palette::palette_save(services(), {.palette_id = "ocean", .name = "Ocean", .tokens = nlohmann::json::object()});
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_TRUE(resaved->active);
  EXPECT_EQ(resaved->created_at, 1'000u);
  EXPECT_EQ(resaved->updated_at, 2'000u);

  // Reset returns the builtin palette but does not choose it, so its flag is false and ocean stays
  // active.
  auto reset = colour_palette::palette_reset_builtin(services());
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_FALSE(reset->active);

  auto active = colour_palette::palette_active(services());
  ASSERT_TRUE(active) << active.error();
  EXPECT_EQ(active->palette_id, "ocean");
  EXPECT_TRUE(active->active);
}

TEST_F(PaletteOperations, BuiltinStandingInForAMissingStateRowIsShownActive) {
  // Without the state row the two operations differ: palette_active falls back to the builtin and
  // flags it active, while palette_list has no row to match and flags nothing.
  ASSERT_TRUE(store().conn()->exec("DELETE FROM palette_state"));
  auto active = colour_palette::palette_active(services());
  ASSERT_TRUE(active) << active.error();
  EXPECT_EQ(active->palette_id, "vellumo");
  EXPECT_TRUE(active->active);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"vellumo", false}}));
}

TEST_F(PaletteOperations, RefusalsArriveAsTheStoreErrorText) {
  // Refusals are compared whole, with the database path in front, so the prefix is built from this
  // test's own directory.
  const std::string prefix = "core store error at " + (dir() / "vellumo.db").string() + ": ";

  // Dashes are allowed in an id but not as its first character, so "--" fails on the start rule
  // alone.
  auto bad_id = colour_palette::palette_save(services(), {.palette_id = "--", .name = "Dashes", .tokens = nlohmann::json::object()});
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error(), prefix +
                                "a palette id needs 1–64 lowercase letters, digits, dashes, dots or underscores, "
                                "starting with a letter or digit");

  // The message quotes the id with its capital letter, as it was given.
  auto unknown = colour_palette::palette_set_active(services(), {.palette_id = "Nowhere"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), prefix + "no palette 'Nowhere'");

  // Deleting the builtin is an error, but deleting an id that does not exist succeeds and answers
  // false.
  auto builtin = colour_palette::palette_delete(services(), {.palette_id = "vellumo"});
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error(), prefix + "'vellumo' is Vellumo's builtin palette and cannot be deleted");

  auto missing = colour_palette::palette_delete(services(), {.palette_id = "nowhere"});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
}

TEST(PaletteSchema, DescribesTheVocabularyInOrderWithTheBuiltinColours) {
  const auto schema = colour_palette::palette_schema();
  std::vector<std::string> keys;
  for (const auto& [key, _] : schema.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"builtin_id", "builtin_tokens", "tokens"}));
  EXPECT_EQ(schema["builtin_id"], "vellumo");
  EXPECT_EQ(schema["builtin_tokens"], core::colour_palette::validate::builtin_tokens());
  // Array comparison depends on order, so moving a token within the vocabulary fails here even if
  // the set of names stays the same.
  EXPECT_EQ(
      schema["tokens"],
      nlohmann::json({"base",   "panel",  "surface",     "elevated",    "fg",         "fg_muted", "fg_subtle",
                      "code",   "accent", "accent_lime", "accent_gold", "attention",  "danger",   "on_accent",
                      "border", "ring",   "overlay",     "text",        "text_muted", "text_dim", "panel_hover"}));
}

}  // namespace
