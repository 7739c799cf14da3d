// The palette commands of `vellumo`: listing, show, save with inline or piped tokens, use, delete, reset.
#include "e2e/cli_home.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::ordered_json_of;
using e2e::succeeds;

// Shared by the two refusals for a missing argument, which must quote the same usage line.
const std::string PALETTE_SAVE_USAGE = "palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]";

TEST(CliPalette, OverviewHoldsActivePalettesAndSchemaInThatOrder) {
  auto run = CliHome().run({"palette"});
  ASSERT_TRUE(succeeds(run));
  // The ordered form is needed here: plain nlohmann json sorts its keys on parsing and would hide
  // the order the program wrote.
  auto overview = ordered_json_of(run);
  std::vector<std::string> keys;
  for (const auto& item : overview.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "palettes", "schema"}));
  // Nothing was saved in this new home, so the active palette is the built-in one.
  EXPECT_EQ(overview["active"]["palette_id"], "vellumo");
  EXPECT_EQ(overview["schema"]["builtin_id"], "vellumo");
  // A view inside the answer keeps its field order; the tokens inside it are sorted.
  std::vector<std::string> view_keys;
  for (const auto& item : overview["active"].items()) view_keys.push_back(item.key());
  EXPECT_EQ(view_keys.front(), "palette_id");
  // begin() is the first token as written. Together with `palette_id` leading the view, it shows
  // that sorting applies to the tokens and not to the view around them.
  EXPECT_EQ(overview["active"]["tokens"].begin().key(), "accent");
}

TEST(CliPaletteSave, TokensComeInlineFromStdinOrNotAtAll) {
  CliHome home;
  // Tokens are optional: an id and a name are enough to save a palette.
  auto none = home.run({"palette-save", "--id", "p", "--name", "P"});
  ASSERT_TRUE(succeeds(none));
  EXPECT_EQ(ordered_json_of(none)["palette_id"], "p");

  // The line feed after the JSON, as `echo` would leave it, must not spoil the parsing.
  auto piped = home.run({"palette-save", "--id", "q", "--name", "Q", "--tokens-stdin"}, "{\"accent\": \"#112233\"}\n");
  ASSERT_TRUE(succeeds(piped));
  EXPECT_EQ(ordered_json_of(piped)["tokens"]["accent"], "#112233");

  auto inline_tokens = home.run({"palette-save", "--id", "r", "--name", "R", "--tokens", "{\"danger\":\"#445566\"}"});
  ASSERT_TRUE(succeeds(inline_tokens));
  EXPECT_EQ(ordered_json_of(inline_tokens)["tokens"]["danger"], "#445566");
}

TEST(CliPaletteSave, RefusalsComeInArgumentOrderAndStoreNothing) {
  CliHome home;
  // Several cases hold more than one mistake, and the message shows which is checked first: a
  // missing id, a missing name, both token sources at once, and only then the tokens themselves.
  // So "[1]" goes unmentioned while the name is missing. The byte 0xff can never occur in UTF-8,
  // so the last input is refused before it is read as JSON.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string message;
  } cases[] = {
      {{"palette-save", "--name", "P", "--tokens", "[1]"}, {}, "missing id — usage: vellumo " + PALETTE_SAVE_USAGE},
      {{"palette-save", "--id", "p", "--tokens", "[1]"}, {}, "missing name — usage: vellumo " + PALETTE_SAVE_USAGE},
      {{"palette-save", "--id", "p", "--name", "P", "--tokens", "{}", "--tokens-stdin"}, "not read",
       "pass either --tokens or --tokens-stdin, not both"},
      {{"palette-save", "--id", "p", "--name", "P", "--tokens", "[1]"}, {}, "--tokens must be a JSON object of token → #rrggbb"},
      {{"palette-save", "--id", "p", "--name", "P", "--tokens-stdin"}, "[1]", "--tokens must be a JSON object of token → #rrggbb"},
      {{"palette-save", "--id", "p", "--name", "P", "--tokens-stdin"}, "\xff{}",
       "could not read the palette tokens from stdin: the input is not valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run(c.args, c.input), c.message));

  // Kept out of the table because the parser's own words stand in the middle of this message; only
  // its two ends are fixed.
  auto not_json = home.run({"palette-save", "--id", "p", "--name", "P", "--tokens-stdin"}, "accent=#fff");
  EXPECT_EQ(not_json.exit_code, 1);
  EXPECT_TRUE(not_json.err.starts_with("vellumo: --tokens is not valid JSON: ")) << not_json.err;
  EXPECT_TRUE(not_json.err.ends_with(" — pass an object like '{\"accent\":\"#c77d4c\"}'\n")) << not_json.err;

  // The refused saves that gave an id all used "p", so one lookup shows that none of them left a
  // row.
  EXPECT_TRUE(fails_with(home.run({"palette-show", "p"}), "no palette 'p' — run `vellumo palette` to see the saved ones"));
}

TEST(CliPaletteShow, MatchesTheIdByteForByte) {
  CliHome home;
  ASSERT_TRUE(succeeds(home.run({"palette-save", "--id", "dusk", "--name", "Dusk"})));
  auto found = home.run({"palette-show", "dusk"});
  ASSERT_TRUE(succeeds(found));
  EXPECT_EQ(ordered_json_of(found)["name"], "Dusk");
  // Neither case nor spaces are evened out, unlike `chat --thread`, which accepts an id with
  // spaces around it.
  for (const char* near : {"Dusk", " dusk", "dusk "})
    EXPECT_TRUE(fails_with(home.run({"palette-show", near}),
                           std::string("no palette '") + near + "' — run `vellumo palette` to see the saved ones"));
  EXPECT_TRUE(fails_with(home.run({"palette-show"}), "usage: vellumo palette-show <palette-id>"));
}

TEST(CliPaletteUse, UseDeleteAndResetReportWhatHappened) {
  CliHome home;
  ASSERT_TRUE(succeeds(home.run({"palette-save", "--id", "dusk", "--name", "Dusk", "--tokens", "{\"accent\":\"#000001\"}"})));
  auto used = home.run({"palette-use", "dusk"});
  ASSERT_TRUE(succeeds(used));
  EXPECT_EQ(ordered_json_of(used)["active"], true);
  // Asked again in a new process, so the choice must have been stored and not just echoed by
  // `palette-use`.
  EXPECT_EQ(ordered_json_of(home.run({"palette"}))["active"]["palette_id"], "dusk");

  // Moves the choice back to the built-in palette, so "dusk" is not in use when it is deleted.
  ASSERT_TRUE(succeeds(home.run({"palette-use", "vellumo"})));
  auto removed = home.run({"palette-delete", "dusk"});
  ASSERT_TRUE(succeeds(removed));
  EXPECT_EQ(removed.out, "{\n  \"palette_id\": \"dusk\",\n  \"removed\": true\n}\n");
  // Deleting what is already gone gives an answer with `removed` false, not an error.
  EXPECT_EQ(ordered_json_of(home.run({"palette-delete", "dusk"}))["removed"], false);

  // Saving under the built-in id is allowed and changes its accent, which gives the reset
  // something to undo.
  ASSERT_TRUE(succeeds(home.run({"palette-save", "--id", "vellumo", "--name", "Vellumo", "--tokens", "{\"accent\":\"#000001\"}"})));
  auto reset = home.run({"palette-reset"});
  ASSERT_TRUE(succeeds(reset));
  // The built-in accent is back in place of the "#000001" saved just before.
  EXPECT_EQ(ordered_json_of(reset)["tokens"]["accent"], "#c77d4c");
}

}  // namespace
