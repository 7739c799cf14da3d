/*
 * Feeds parse_index with JSON texts and compares either the parsed entries or the whole refusal
 * message. Two formatters build the input: one makes a single surface object, the other wraps a
 * comma-joined list of them with a version number. A third helper flattens the outcome into one
 * string, so a table of cases can be checked in one loop. Each refusal opens with the same prefix,
 * and faults in the JSON's shape add a second lead-in before the reader's own words.
 */
#include "surface/curated_index/index.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace curated_index = surface::curated_index;

namespace {

// Doubled braces are literal ones to fmt. The entries are pasted in as they are, so a caller with
// several must put the commas between them.
std::string index_of(std::string_view entries, int version = 1) {
  return fmt::format(R"({{"version": {}, "surfaces": [{}]}})", version, entries);
}
// The extra text lands right after the repo value and has to bring its own leading comma. Nothing
// is escaped for JSON here.
std::string entry(std::string_view id, std::string_view extra = "", std::string_view name = "Notes") {
  return fmt::format(R"({{"id": "{}", "name": "{}", "repo": "acme/notes"{}}})", id, name, extra);
}
std::string refusal(std::string_view text) {
  auto index = curated_index::parse_index(text);
  return index ? "accepted" : index.error();
}
constexpr std::string_view PREFIX = "the surface index was refused, so nothing official was taken from it: ";

TEST(ParseIndex, AcceptsAnEntryWithItsTextsTrimmed) {
  // The id and the first door carry spaces that must be gone from the result, and a null ref has
  // to read the same as no ref.
  auto index = curated_index::parse_index(index_of(entry(" notes ", R"(, "ref": null, "doors": [" host.pty ", "tool.notify"])")));
  ASSERT_TRUE(index) << index.error();
  ASSERT_EQ(index->entries.size(), 1u);
  const auto& e = index->entries[0];
  EXPECT_EQ(e.id, "notes");
  EXPECT_EQ(e.repo.key(), "acme/notes");
  EXPECT_EQ(e.ref, std::nullopt);
  EXPECT_EQ(e.description, "");
  EXPECT_EQ(e.doors, (std::vector<std::string>{"host.pty", "tool.notify"}));
  // Whitespace around the document is accepted, and an index with no surfaces is valid rather than
  // an error.
  EXPECT_TRUE(curated_index::parse_index(" \n" + index_of("") + "\n ")->entries.empty());
}

TEST(ParseIndex, RefusesTheWholeIndexForTheFirstBrokenRule) {
  std::string many, too_many;
  // Entries 0 to 63 go into the first string and entry 64, with its leading comma, into the
  // second. Joined they make a valid list of 65, one past the limit, while the first alone holds
  // exactly 64.
  for (int i = 0; i < 65; ++i) {
    (i < 64 ? many : too_many) += fmt::format("{}{}", i ? "," : "", entry(fmt::format("s{}", i)));
  }
  EXPECT_EQ(refusal(index_of(many)), "accepted");
  EXPECT_EQ(refusal(index_of(many + too_many)),
            std::string(PREFIX) + "it names 65 surfaces, more than the 64 a curated index may carry");

  // Sixty ASCII letters and four two-byte letters make 64 characters but 68 bytes, so the name
  // limit must count characters. One more letter makes 65 and is refused below.
  const std::string name64 = std::string(60, 'n') + "éééé";
  // Quoted input is cut to 200 characters before the ellipsis. The id case shows that the
  // untrimmed text is quoted: one space and 199 X's fill the 200. In the last case both entries
  // are bad, and the first one decides the message.
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {index_of("", 2), "it declares index version 2, and this Vellumo reads version 1"},
      {index_of(entry("Notes")), "entry #1 has id 'Notes', which is not kebab-case"},
      {index_of(entry("chat")), "entry #1 claims the built-in id 'chat', which an installed surface cannot take"},
      {index_of(entry("notes", "", "  ")), "entry #1 ('notes') needs a name of 1 to 64 characters"},
      {index_of(entry("notes", "", name64 + "x")), "entry #1 ('notes') needs a name of 1 to 64 characters"},
      {index_of(entry("notes", fmt::format(R"(, "description": "{}")", std::string(241, 'd')))),
       "entry #1 ('notes') describes itself in more than 240 characters"},
      {index_of(entry("notes", R"(, "ref": "-x")")),
       "entry #1 ('notes') names a ref this build refuses: '-x' is not a branch, tag or commit Vellumo fetches: it "
       "starts with '-' or '/', which git would read as an option or an absolute path — pass a plain ref like main or "
       "v1.2.0"},
      {index_of(entry("notes", R"(, "doors": ["HOST.PTY"])")),
       "entry #1 ('notes') asks for 'HOST.PTY', which is not one of the eight host doors — the index never widens that "
       "vocabulary"},
      {index_of(entry(" " + std::string(300, 'X'))),
       "entry #1 has id ' " + std::string(199, 'X') + "…', which is not kebab-case"},
      {index_of(entry("notes", fmt::format(R"(, "doors": ["{}"])", std::string(300, 'd')))),
       "entry #1 ('notes') asks for '" + std::string(200, 'd') +
           "…', which is not one of the eight host doors — the index never widens that vocabulary"},
      {index_of(entry("notes", fmt::format(R"(, "ref": "{}")", std::string(300, 'r')))),
       "entry #1 ('notes') names a ref this build refuses: '" + std::string(200, 'r') +
           "…' is not a branch, tag or commit Vellumo fetches: it is longer than any ref git allows — pass a plain ref "
           "like main or v1.2.0"},
      {index_of(entry("notes", R"(, "doors": ["host.pty", "host.pty"])")),
       "entry #1 ('notes') lists the door 'host.pty' twice"},
      {index_of(entry("notes") + "," + entry("notes")), "it lists 'notes' twice, and one id is one surface"},
      {index_of(entry("Bad") + "," + entry("chat")), "entry #1 has id 'Bad', which is not kebab-case"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), std::string(PREFIX) + c.reason) << c.text;
  // These two sit exactly on the limits, 64 and 240 characters, to pair with the refusals at 65
  // and 241 above.
  EXPECT_EQ(refusal(index_of(entry("notes", "", name64))), "accepted");
  EXPECT_EQ(refusal(index_of(entry("notes", fmt::format(R"(, "description": "{}")", std::string(240, 'd'))))), "accepted");
}

TEST(ParseIndex, ShapeFaultsAreReaderFaults) {
  const std::string unreadable = std::string(PREFIX) + "it is not the index this build reads: ";
  // In turn: an unknown key in an entry, a missing repo, a fractional version, a version given as
  // text, a repeated key, text after the document, and an array at the top.
  for (const std::string& text : {index_of(entry("notes", R"(, "permissions": [])")),
                                 std::string(R"({"version": 1, "surfaces": [{"id": "n", "name": "N"}]})"),
                                 std::string(R"({"version": 1.0, "surfaces": []})"),
                                 std::string(R"({"version": "1", "surfaces": []})"),
                                 std::string(R"({"version": 1, "version": 1, "surfaces": []})"),
                                 std::string(R"({"version": 1, "surfaces": []} x)"), std::string("[1]")}) {
    EXPECT_TRUE(refusal(text).starts_with(unreadable)) << text << "\n" << refusal(text);
  }
  // Column 38 is the closing quote of the unknown key, so the position points at the end of the
  // name and not at its value.
  EXPECT_EQ(refusal(R"({"version": 1, "surfaces": [], "extra": 1})"),
            unreadable + "unknown field `extra`, expected `version` or `surfaces` at line 1 column 38");
  EXPECT_NE(refusal("7").find("expected struct RawIndex"), std::string::npos);
}

}  // namespace
