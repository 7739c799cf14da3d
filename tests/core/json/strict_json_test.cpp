/*
 * Checks a strict JSON parser and the record reader built on it, down to the exact wording and
 * position of each refusal. parse turns text into a tree of Value nodes, and read_record matches
 * an object or an array against a list of fields, handing each value to a callback by field index.
 * read_point joins the two steps and passes on the first error, and refusal turns its outcome into
 * text that the tables can compare. An error's text() ends with the line and column, while its
 * message leaves them out.
 */
#include "core/json/strict_record.h"

#include <gtest/gtest.h>

namespace {

using namespace core::json::strict;

// The flag says whether the field is required: x and y must be present, label may be left out. The
// callback in read_point gets an index into this array, so the order here and the choice made
// there must change together.
const Field POINT_FIELDS[] = {{"x", true}, {"y", true}, {"label", false}};

struct Point {
  std::string x, y, label;
};

// A small record read the way every strict record is: each present value in document order.
JsonResult<Point> read_point(std::string_view text) {
  auto value = parse(text);
  // A syntax error ends the reading here, so the record rules are only applied to well-formed
  // JSON.
  if (!value) return std::unexpected(value.error());
  Point point;
  // The callback picks the member by index: 0 is x, 1 is y, and anything else is label. An error
  // it returns becomes the error of the whole read, which is how a wrongly typed value is refused.
  auto read = read_record(*value, "struct Point", POINT_FIELDS, [&](std::size_t field, const Value& v) -> JsonResult<void> {
    auto s = read_string(v);
    if (!s) return std::unexpected(s.error());
    (field == 0 ? point.x : field == 1 ? point.y : point.label) = *s;
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return point;
}

std::string refusal(std::string_view text) {
  auto point = read_point(text);
  // No refusal has this wording, so an input that wrongly passes shows up as a plain text
  // mismatch.
  return point ? "accepted" : point.error().text();
}

TEST(StrictJson, KeepsEveryKeyInOrderSoDuplicatesStayVisible) {
  auto value = parse(R"({"b": 1, "a": [true, null], "b": "two"})");
  ASSERT_TRUE(value) << value.error().text();
  // The size is asserted, not merely expected, because the lines below index into the members.
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].key, "b");
  EXPECT_EQ(value->members[2].value.text, "two");
  EXPECT_EQ(value->members[1].value.items[1].kind, Value::Kind::Null);
}

TEST(StrictJson, DecodesEscapesIncludingSurrogatePairs) {
  auto value = parse(R"("a\"\\\/\n\u00e9\ud83d\ude00")");
  ASSERT_TRUE(value) << value.error().text();
  // The pair d83d and de00 makes one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  EXPECT_EQ(value->text, "a\"\\/\n\u00e9\U0001F600");
}

TEST(StrictJson, RefusesWhatRfc8259Refuses) {
  const struct { std::string_view text, message; } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 0"},
      {"[\n  nux\n]", "expected ident at line 2 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    // Stops the test on an accepted text, since error() may only be read from a failed result.
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().text(), c.message) << c.text;
  }
}

TEST(StrictJson, NestingDeeperThan128IsRefusedNotRecursedInto) {
  // Exactly 128 levels still pass, which fixes the limit from below.
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')));
  auto deep = parse(std::string(100000, '['));
  ASSERT_FALSE(deep);
  // The brackets are never closed, so this message, and not one about the end of input, shows that
  // parsing stopped at the limit.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

TEST(StrictRecord, ObjectFormRefusesUnknownDuplicateAndMissingKeysWithPositions) {
  // A refused key or value is reported at its last character: the closing quote of z is column 20,
  // and the final l of null is column 17. A missing field is reported at the closing brace,
  // because only there is it known to be missing.
  const struct { std::string_view text, message; } cases[] = {
      {R"({"x":"1","y":"2","z":"3"})", "unknown field `z`, expected one of `x`, `y`, `label` at line 1 column 20"},
      {R"({"x":"1","x":"2","y":"3"})", "duplicate field `x` at line 1 column 12"},
      {"{\"x\":\"1\"\n}", "missing field `y` at line 2 column 1"},
      {R"({"x":"1","y":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"x":"1","y":null})", "invalid type: null, expected a string at line 1 column 17"},
      {R"("xy")", "invalid type: string \"xy\", expected struct Point at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
  // An outside key or value is quoted at most 200 characters long.
  const std::string key(300, 'k'), text(300, 't');
  // Only the quotation is cut; the position still counts the full key: brace, quote, 300 letters
  // and the closing quote make column 303.
  EXPECT_EQ(refusal("{\"" + key + "\":\"1\"}"),
            "unknown field `" + key.substr(0, 200) + "…`, expected one of `x`, `y`, `label` at line 1 column 303");
  EXPECT_EQ(refusal("\"" + text + "\""),
            "invalid type: string \"" + text.substr(0, 200) + "…\", expected struct Point at line 1 column 302");
}

TEST(StrictRecord, ArrayFormReadsValuesInFieldOrderWithOptionalTail) {
  auto short_form = read_point(R"(["1", "2"])");
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_EQ(short_form->y, "2");
  EXPECT_EQ(short_form->label, "");
  auto full = read_point(R"(["1", "2", "here"])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->label, "here");
  // The message gives the full field count of 3, although two elements are enough, as the short
  // form above shows.
  EXPECT_EQ(refusal(R"(["1"])"), "invalid length 1, expected struct Point with 3 elements at line 1 column 5");
  EXPECT_EQ(refusal(R"(["1","2","3","4"])"), "invalid length 4, expected fewer elements in array at line 1 column 17");
}

TEST(StrictRecord, NamesOneOrTwoAcceptedKeysInTheReadersWords) {
  const Field one[] = {{"a", true}};
  const Field two[] = {{"a", true}, {"b", false}};
  auto value = parse(R"({"q":1})");
  ASSERT_TRUE(value);
  // Accepts every value, so the refusals below can only come from the key check.
  auto ignore = [](std::size_t, const Value&) -> JsonResult<void> { return {}; };
  // The required a is missing too, but the unknown key is met first and decides the error.
  EXPECT_EQ(read_record(*value, "struct A", one, ignore).error().message, "unknown field `q`, expected `a`");
  EXPECT_EQ(read_record(*value, "struct A", two, ignore).error().message, "unknown field `q`, expected `a` or `b`");
}

TEST(StrictRecord, ReadsUnsignedIntegersOnly) {
  // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more is refused, not
  // wrapped to 0. 1.0 and 1e3 are whole in value but refused for their form. All six parse, so
  // each refusal comes from read_u64.
  const struct { std::string_view text; bool ok; } cases[] = {
      {"0", true}, {"18446744073709551615", true}, {"18446744073709551616", false}, {"-1", false}, {"1.0", false}, {"1e3", false}};
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(read_u64(*value).has_value(), c.ok) << c.text;
  }
}

}  // namespace
