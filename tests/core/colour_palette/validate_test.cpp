// Palette id normalisation and the token rules, over the 21-token vocabulary.
#include "core/colour_palette/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::colour_palette::validate::merge_tokens;
using core::colour_palette::validate::normalize_palette_id;
using core::colour_palette::validate::validate_tokens;

// The order matters as well as the names: refusals print the list in just this order, and missing
// tokens and bad colours are reported by it.
constexpr std::string_view VOCABULARY =
    "base, panel, surface, elevated, fg, fg_muted, fg_subtle, code, accent, accent_lime, accent_gold, attention, "
    "danger, on_accent, border, ring, overlay, text, text_muted, text_dim, panel_hover";

// This starts from a complete set, so a case differs from an accepted one only by its changes. A
// known key is replaced, and an unknown one is added, which is how the cases with surplus tokens
// are made.
nlohmann::json builtin_with(std::initializer_list<std::pair<const char*, nlohmann::json>> changes) {
  auto tokens = core::colour_palette::validate::builtin_tokens();
  for (const auto& [key, value] : changes) tokens[key] = value;
  return tokens;
}

TEST(NormalizePaletteId, FoldsCaseAndReplacesOtherCharactersWithSingleDashes) {
  const std::string seventy(70, 'q');
  // In "  Ocean Blue!!  " the ends are trimmed, the inner space becomes a dash, and the two marks
  // share one dash that is then dropped from the end. Trailing dots and dashes go too, which
  // empties "." and "..", while a leading underscore stays for the save to refuse.
  const struct {
    std::string raw;
    std::string id;
  } cases[] = {
      {"  Ocean Blue!!  ", "ocean-blue"},
      {"A--b", "a--b"},  // typed dashes stay; only replacement dashes are never doubled
      {"a..b", "a..b"},
      {"x.-.", "x"},
      {"\xc3\x9c"
       "n"
       "\xc3\xaf"
       "code",
       "n-code"},  // Ünïcode: one dash per character, none leading
      {seventy, std::string(64, 'q')},
      {std::string(63, 'q') + "!bc", std::string(63, 'q')},  // cut at 64, then the trailing dash goes
      {".", ""},
      {"..", ""},
      {"_x", "_x"},
      {"\xe2\x80\x83ocean\t", "ocean"},  // Unicode white space is trimmed, not folded into dashes
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_palette_id(c.raw), c.id) << c.raw;
}

TEST(ValidateTokens, LowersTrimmedColoursAndKeepsExactlyTheVocabulary) {
  auto tokens = validate_tokens(builtin_with({{"base", " #ABCDEF "}}));
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->size(), 21u);
  EXPECT_EQ((*tokens)["base"], "#abcdef");
  // A token outside the change keeps its builtin colour.
  EXPECT_EQ((*tokens)["panel"], "#241d17");
}

TEST(ValidateTokens, RefusesWithTheFirstFailingRule) {
  auto missing_two = core::colour_palette::validate::builtin_tokens();
  // The two are erased in the opposite order to the message, which lists them by vocabulary and
  // not by when they went missing.
  missing_two.erase("ring");
  missing_two.erase("fg");
  // The rules run from the outside in: an object first, then unknown names, and the colours later.
  // That is why "bogus" holding the number 1 is reported as unknown and not as a value that is no
  // string. A quoted colour appears trimmed, so " #abcdeg " is shown as '#abcdeg'.
  const struct {
    nlohmann::json value;
    std::string refusal;
  } cases[] = {
      {nlohmann::json::array(), "palette tokens must be a JSON object of token → #rrggbb"},
      {builtin_with({{"bogus", 1}, {"also", "#000000"}}),
       "unknown palette token(s): 'also', 'bogus'. Vellumo draws: " + std::string(VOCABULARY)},
      // Sorted by the names, not by their quoted form ('!' sorts below the quote).
      {builtin_with({{"a", 1}, {"a!", 1}}),
       "unknown palette token(s): 'a', 'a!'. Vellumo draws: " + std::string(VOCABULARY)},
      {missing_two,
       "missing palette token(s): fg, ring. A palette must name all 21 tokens — pass only the ones you want to "
       "change and they are merged into the one you are editing."},
      {builtin_with({{"base", "#abc"}}), "palette token 'base' is '#abc', which is not a #rrggbb colour"},
      {builtin_with({{"base", " #abcdeg "}}), "palette token 'base' is '#abcdeg', which is not a #rrggbb colour"},
      {builtin_with({{"base", "#abcdef0"}}), "palette token 'base' is '#abcdef0', which is not a #rrggbb colour"},
      {builtin_with({{"fg", 12}}), "palette token 'fg' must be a string colour"},
      // base comes first in vocabulary order although accent sorts first by name.
      {builtin_with({{"accent", "red"}, {"base", "blue"}}),
       "palette token 'base' is 'blue', which is not a #rrggbb colour"},
  };
  for (const auto& c : cases) {
    auto result = validate_tokens(c.value);
    ASSERT_FALSE(result) << c.value.dump();
    EXPECT_EQ(result.error(), c.refusal);
  }
}

TEST(MergeTokens, LaysThePatchOverTheBase) {
  // The base has an fg that is not the builtin one, so the merged result proves that the given
  // base was used and not the builtin colours.
  const auto base = builtin_with({{"fg", "#111111"}});
  auto merged = merge_tokens(base, {{"base", "#222222"}});
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ((*merged)["fg"], "#111111");
  EXPECT_EQ((*merged)["base"], "#222222");

  auto empty = merge_tokens(base, nlohmann::json::object());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, base);
}

TEST(MergeTokens, RefusesATokenThatIsNotAStringWhateverItHolds) {
  nlohmann::json deep = nlohmann::json::array();
  // Each round wraps the previous value in one more array, giving 101 levels. The refusal names
  // only the token, so its text does not grow with the value.
  for (int i = 0; i < 100; ++i) deep = nlohmann::json::array({std::move(deep)});
  // Null gets the same refusal as the other kinds: it neither removes the token nor leaves the
  // base colour standing.
  for (const nlohmann::json& value : {deep, nlohmann::json(nullptr), nlohmann::json::object()}) {
    auto merged = merge_tokens(core::colour_palette::validate::builtin_tokens(), {{"accent", value}});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), "palette token 'accent' must be a string colour");
  }
}

TEST(MergeTokens, RefusesAPatchThatIsNotAnObjectAndNeedsAllTokensOverAnUnreadableBase) {
  auto array = merge_tokens(core::colour_palette::validate::builtin_tokens(), nlohmann::json::array({"base"}));
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error(), "palette tokens to change must be a JSON object");

  // A null base counts as having no tokens at all. The patch brings base, so the list of missing
  // names starts at panel.
  auto partial = merge_tokens(nullptr, {{"base", "#222222"}});
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().starts_with("missing palette token(s): panel, surface,")) << partial.error();

  // A patch that names all 21 tokens needs nothing from the base, which is how a palette with
  // unreadable colours can be saved again.
  auto whole = merge_tokens(nullptr, core::colour_palette::validate::builtin_tokens());
  EXPECT_TRUE(whole) << whole.error();
}

}  // namespace
