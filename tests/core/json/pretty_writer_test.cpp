/*
 * Checks two JSON writers that append straight to a string by comparing their output, byte for
 * byte, with the text made from a tree of the same value. Each value takes both paths: the direct
 * one through written or written_compact, and the tree one through to_ordered followed by pretty
 * or compact. Records reach the writers through the visit_fields overloads, which name the members
 * in output order. Later tests hand the pretty text out in parts through a callback, and the parts
 * must join to the same text as one undivided write.
 */
#include "core/json/pretty_writer.h"

#include "core/json/compact_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Inner {
  std::string name = {};
  std::vector<std::int64_t> numbers = {};
};
template <class F>
void visit_fields(const Inner& v, F&& field) {
  field("name", v.name);
  field("numbers", v.numbers);
}

struct Nothing {};
// Never calls the visitor, so this record has no members; that makes it a test of how an object
// without fields is laid out, both as a field and as an array item.
template <class F>
void visit_fields(const Nothing&, F&&) {}

// Holds one field for each kind of value the writers must handle: text, optional, bool, signed and
// unsigned integers, double, arrays, nested records and a free-form tree. A new kind of field
// needs a line in visit_fields as well, or neither path writes it and the comparison proves
// nothing about it.
struct Record {
  std::string text = {};
  std::optional<std::string> maybe = {};
  bool flag = false;
  std::int64_t small = 0;
  std::uint64_t large = 0;
  std::uint32_t count = 0;
  double ratio = 0;
  std::vector<std::string> tags = {};
  std::vector<Inner> inners = {};
  std::optional<Inner> inner = {};
  Nothing nothing = {};
  // Empty braces make this a JSON null, not an empty object; cases that want an object or array
  // have to say so.
  nlohmann::json extra = {};
};
template <class F>
void visit_fields(const Record& v, F&& field) {
  field("text", v.text);
  field("maybe", v.maybe);
  field("flag", v.flag);
  field("small", v.small);
  field("large", v.large);
  field("count", v.count);
  field("ratio", v.ratio);
  field("tags", v.tags);
  field("inners", v.inners);
  field("inner", v.inner);
  field("nothing", v.nothing);
  field("extra", v.extra);
}

template <class T>
std::string written(const T& value) {
  std::string out;
  core::json::write_pretty(out, value);
  return out;
}

template <class T>
std::string library(const T& value) {
  // The expected text takes the long way round: a whole tree is built first and then printed,
  // where write_pretty goes straight from the value to the string.
  return core::json::pretty(core::json::to_ordered(value));
}

// The text with a NUL gives its length, 3 + 1 + 6 = 10 bytes, because building a string from a
// plain literal would stop at the NUL. The ill-formed entries cover bytes that cannot start a
// sequence, sequences cut short by the end or by ASCII, surrogates, overlong forms and values past
// the Unicode range. One entry puts a cut sequence before the complete euro sign, so a writer that
// skips too many bytes after an error shows up.
const std::vector<std::string> AWKWARD_TEXTS = {
    "",
    "plain words",
    "a \"quoted\" back\\slash and a /slash",
    "\b\f\n\r\t",
    "\x01\x1f\x7f controls, DEL kept",
    std::string("nul\0inside", 10),
    "é 東京 😀 \u2028 \uFEFF",
    "\xff",                  // never a UTF-8 byte
    "cut at the end \xc3",   // a sequence that stops short
    "a\xc3(b",               // a lead byte followed by ASCII
    "\xed\xa0\x80 surrogate",
    "\xe0\x80\x80 overlong",
    "\xf4\x90\x80\x80 above U+10FFFF",
    "\xe2\x82 then \xe2\x82\xac",
    "\x80\x80\x80 lone continuations",
};

TEST(PrettyWriter, WritesEveryTextAsTheLibraryDoes) {
  for (const auto& text : AWKWARD_TEXTS) {
    EXPECT_EQ(written(text), library(text)) << text;
    // The same text goes into a plain field, an optional, an array and a nested record, so every
    // route by which a string reaches the output meets it.
    const Record record{.text = text, .maybe = text, .tags = {text, text}, .inner = Inner{.name = text}};
    EXPECT_EQ(written(record), library(record)) << text;
  }
}

TEST(PrettyWriter, WritesRecordsNumbersAndFreeFormValuesAsTheLibraryDoes) {
  // nlohmann::json sorts object keys, so zeta is given first but stands after alpha in the tree.
  // The empty object and empty array sit deep inside, where indentation could go wrong.
  const nlohmann::json nested = {{"zeta", {1, 2.5, nullptr, "x"}},
                                 {"alpha", {{"empty_object", nlohmann::json::object()},
                                            {"empty_array", nlohmann::json::array()},
                                            {"deep", {{"b", {{{"c", true}}}}, {"a", -1}}}}}};
  // Integers sit at the ends of their ranges. 9007199254740993 is 2^53 + 1, which a double cannot
  // hold, so a detour through double would print a different number.
  const Record full{.text = "t",
                    .maybe = "m",
                    .flag = true,
                    .small = std::numeric_limits<std::int64_t>::min(),
                    .large = std::numeric_limits<std::uint64_t>::max(),
                    .count = std::numeric_limits<std::uint32_t>::max(),
                    .ratio = 0.1,
                    .tags = {"a", ""},
                    .inners = {Inner{.name = "one", .numbers = {0, -7, 9007199254740993}}, Inner{}},
                    .inner = Inner{.name = "solo"},
                    .extra = nested};
  // The doubles cover the forms where number text tends to differ: a whole number, a large
  // exponent, negative zero, and NaN and infinity, for which JSON has no number.
  // 12345678901234567890 is above the largest signed 64-bit value, so it fits only an unsigned
  // one.
  const std::vector<Record> cases = {
      Record{},
      full,
      Record{.small = -1, .ratio = 1.0, .extra = nlohmann::json::array()},
      Record{.ratio = 1e300, .extra = "just text"},
      Record{.ratio = -0.0, .extra = 12345678901234567890u},
      Record{.ratio = std::nan(""), .extra = nlohmann::json::object()},
      Record{.ratio = std::numeric_limits<double>::infinity(), .extra = {nested, nested}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written(cases[i]), library(cases[i])) << "case " << i;
  // The same records again inside an array, one level deeper, which changes the indentation of
  // every nested line.
  EXPECT_EQ(written(cases), library(cases));
  EXPECT_EQ(written(std::vector<Record>{}), library(std::vector<Record>{}));
  EXPECT_EQ(written(std::vector<Nothing>(2)), library(std::vector<Nothing>(2)));
  EXPECT_EQ(written(std::optional<Record>{}), library(std::optional<Record>{}));
  EXPECT_EQ(written(nested), library(nested));
  EXPECT_EQ(written(core::json::Ordered{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}),
            library(core::json::Ordered{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}));
}

// A long listing leaves in parts between its items; together they are the library's text.
TEST(PrettyWriter, SpillsALongListingInPartsThatJoinToTheLibrarysText) {
  std::vector<Record> listing;
  // The index wraps round the 15 awkward texts, so item 17 gets text 2, the quoted one. The
  // changing numbers make items differ, so a lost, repeated or swapped item would change the
  // joined text.
  for (int i = 0; i < 2000; ++i)
    listing.push_back(Record{.text = AWKWARD_TEXTS[static_cast<std::size_t>(i) % AWKWARD_TEXTS.size()], .small = i,
                             .inners = {Inner{.name = "n", .numbers = {i}}}});
  std::vector<std::string> parts;
  // Each part is copied into a string of its own, so the check does not depend on what the writer
  // does with its buffer after the call.
  const core::json::Spill spill = [&](std::string_view part) { parts.emplace_back(part); };
  std::string rest;
  // What has not been handed to the callback by the end stays in rest, so the full text is the
  // parts followed by rest.
  core::json::write_pretty(rest, listing, 0, &spill);
  std::string joined;
  for (const auto& part : parts) {
    // A part leaves only once enough has gathered; a shorter remainder belongs in rest.
    EXPECT_GE(part.size(), core::json::SPILL_BYTES);
    joined += part;
  }
  // Without this, a writer that never spilled would pass, since rest alone would then be the whole
  // text.
  EXPECT_GT(parts.size(), 1u);
  EXPECT_EQ(joined + rest, library(listing));
}

// Item by item, an array of none, one or thousands of records (spilled in parts) is the
// library's text of the whole vector, then the tail.
TEST(PrettyWriter, WritesAnArrayItemByItemAsTheWholeVector) {
  std::vector<Record> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back(Record{.text = AWKWARD_TEXTS[static_cast<std::size_t>(i) % AWKWARD_TEXTS.size()], .small = i,
                          .tags = {"t"}, .inners = {Inner{.name = "n", .numbers = {i}}}});
  const std::vector<std::vector<Record>> listings = {{}, {Record{.text = "solo", .inner = Inner{}}}, many};
  for (const auto& listing : listings) {
    std::vector<std::string> parts;
    // Unlike write_pretty, nothing is left over in a caller's string: finish closes the array,
    // adds the tail and sends what remains to the callback, so the parts alone must make the text.
    core::json::PrettyArray array([&](std::string_view part) { parts.emplace_back(part); });
    for (const auto& record : listing) array.item(record);
    array.finish("\n");
    std::string joined;
    for (const auto& part : parts) joined += part;
    EXPECT_EQ(joined, library(listing) + "\n") << listing.size() << " items";
    // Only the listing of 2000 records may come in several parts; those of none and one are too
    // short to spill before finish.
    EXPECT_EQ(parts.size() > 1, listing.size() == many.size()) << listing.size() << " items";
  }
}

template <class T>
std::string written_compact(const T& value) {
  // A writer that assigned to the string instead of appending would lose this bracket; compact_of
  // puts the same one before the expected text.
  std::string out = "[";  // appended to what is there
  core::json::write_compact(out, value);
  return out;
}

// Compact, every text, record, number and free-form value is the library's text of its tree.
TEST(CompactWriter, WritesEveryValueAsTheLibraryDoes) {
  const auto compact_of = [](const auto& value) { return "[" + core::json::compact(core::json::to_ordered(value)); };
  for (const auto& text : AWKWARD_TEXTS) {
    EXPECT_EQ(written_compact(text), compact_of(text)) << text;
    const Record record{.text = text, .maybe = text, .tags = {text, text}, .inner = Inner{.name = text}};
    EXPECT_EQ(written_compact(record), compact_of(record)) << text;
  }
  // The last string ends in a byte that is not UTF-8, so bad text is also met inside a free-form
  // value, not just in record fields.
  const nlohmann::json nested = {{"zeta", {1, 2.5, nullptr, "x\xff"}}, {"alpha", {{"e", nlohmann::json::object()}, {"a", -1}}}};
  const std::vector<Record> cases = {
      Record{},
      Record{.flag = true, .small = std::numeric_limits<std::int64_t>::min(),
             .large = std::numeric_limits<std::uint64_t>::max(), .count = 7, .ratio = 0.1, .tags = {"a", ""},
             .inners = {Inner{.name = "one", .numbers = {0, -7}}, Inner{}}, .inner = Inner{}, .extra = nested},
      Record{.ratio = -0.0, .extra = "just text"},
      Record{.ratio = std::nan(""), .extra = nlohmann::json::array()},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written_compact(cases[i]), compact_of(cases[i])) << "case " << i;
  EXPECT_EQ(written_compact(cases), compact_of(cases));
  EXPECT_EQ(written_compact(std::vector<Record>{}), compact_of(std::vector<Record>{}));
  EXPECT_EQ(written_compact(std::optional<Record>{}), compact_of(std::optional<Record>{}));
  EXPECT_EQ(written_compact(nested), compact_of(nested));
  EXPECT_EQ(written_compact(core::json::Ordered{{"z", 1}, {"a", 2}}), compact_of(core::json::Ordered{{"z", 1}, {"a", 2}}));
}

}  // namespace
