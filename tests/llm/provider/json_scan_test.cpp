/*
 * Holds the JSON scanner to nlohmann::json as the reference: what the scanner takes must be valid
 * there and read the same, while a text it declines may still be valid. Each case parses into a
 * fresh Document, checks the verdict, and only then asks for values. In these tests the number 0
 * addresses the top-level value, both for member and for non_negative.
 */
#include "llm/provider/json_scan.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace scan = llm::provider::json_scan;

namespace {

bool full_reader_accepts(std::string_view text) { return nlohmann::json::accept(text); }

}  // namespace

// The scanner may decline anything, but what it accepts the full reader must accept too,
// or an event that is not JSON would slip through without its error.
TEST(JsonScan, NeverAcceptsWhatTheFullReaderRefuses) {
  const std::string_view refused[] = {
      "",        "{",          "{\"a\":1,}",  "[1,]",        "{\"a\" 1}",    "{a:1}",       "01",
      "-",       "1.",         "\"\\x\"",    "\"\\u12\"",    "\"\\uDC00\"",  "\"\\uD800\"", "\"\\uD800\\u0041\"",
      "\"a\nb\"", "tru",       "nul",        "[1] [2]",      "{\"a\":1}}",   "'a'",         "\"\xC3(\"",
      "\"\xED\xA0\x80\"",      "+1",         "[\"a\"\"b\"]",
  };
  for (auto text : refused) {
    // Guards the table itself: if an entry were valid JSON, a refusal by the scanner would prove
    // nothing.
    ASSERT_FALSE(full_reader_accepts(text)) << text;
    scan::Document document;
    EXPECT_FALSE(document.parse(text)) << text;
  }
}

TEST(JsonScan, ReadsWhatItAcceptsAsTheFullReaderDoes) {
  const std::string_view texts[] = {
      R"({"s":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t","n":"plain"})",
      R"( {"a":[1,{"b":[]},"x",null,true,false],"s":"z"} )",
      R"({"s":"first","s":"second"})",
      R"(["é€😀"])",
  };
  for (auto text : texts) {
    scan::Document document;
    ASSERT_TRUE(document.parse(text)) << text;
    const auto full = nlohmann::json::parse(text);
    if (full.is_object()) {
      for (const auto& [key, value] : full.items()) {
        // A repeated key must resolve to its last value. For {"s":"first","s":"second"} the full
        // reader keeps only "second", so member has to find that one.
        auto member = document.member(0, key);
        ASSERT_TRUE(member) << key;
        if (value.is_string()) {
          EXPECT_EQ(document.string(*member), value.get<std::string>()) << text;
        }
      }
    }
  }
}

TEST(JsonScan, NonNegativeIntegersMatchTheFullReader) {
  const struct { std::string_view text; bool accepted; std::optional<std::uint64_t> value; } cases[] = {
      {"0", true, 0},      {"-0", true, 0},         {"7", true, 7},         {"-3", true, std::nullopt},
      {"9223372036854775807", true, 9223372036854775807ull},
      {"1.0", false, {}},  {"1e2", false, {}},      {"18446744073709551615", false, {}},  // left to the full reader
  };
  for (const auto& c : cases) {
    scan::Document document;
    ASSERT_EQ(document.parse(c.text), c.accepted) << c.text;
    if (c.accepted) {
      // Being accepted and having a value are separate: -3 parses but yields none, while -0 yields
      // 0.
      EXPECT_EQ(document.non_negative(0), c.value) << c.text;
    }
  }
  scan::Document deep;
  EXPECT_FALSE(deep.parse(std::string(100, '[') + std::string(100, ']')));  // left to the full reader
}
