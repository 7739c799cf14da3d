/*
 * Pins down how a command's JSON arguments are parsed and read, above all the exact refusal texts.
 * Text goes through parse_message, an ArgReader built from a command name and the parsed object
 * reads one key at a time, and each read gives a value or an error. Most tests are tables of input
 * and expected text, compared whole, so a change of wording in the reader fails here.
 */
#include "desktop_commands/args.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using desktop_commands::ArgReader;

// The refusal text, or "(read)" when the value was read.
template <class T>
std::string error_of(const desktop_commands::Read<T>& read) {
  // Turns success into text as well, so a value that was wrongly accepted shows up in the
  // comparison as "(read)".
  return read ? std::string("(read)") : read.error();
}

// For input that is meant to parse. A failure is recorded and null returned, so the test goes on;
// the error is only read when the check has failed.
json parsed(std::string_view text) {
  auto value = desktop_commands::parse_message(text);
  EXPECT_TRUE(value) << value.error();
  return value ? *value : json();
}

// "threadid" is there to show that keys are matched by case: asking for "threadId" finds it
// missing. A key that is present with null is refused for its type, not as missing, and a bad list
// element is reported by its own type, here the 3 after "a".
TEST(ArgReader, FramesEveryRefusalWithKeyAndCommand) {
  const json args = parsed(R"({"threadid":"t","n":null,"b":"yes","list":["a",3],"t":5,"f":1.5})");
  const ArgReader read("chat_thread_messages", args);
  const struct {
    std::string got;
    std::string_view text;
  } cases[] = {
      {error_of(read.text("threadId")),
       "invalid args `threadId` for command `chat_thread_messages`: command chat_thread_messages missing required key threadId"},
      {error_of(read.text("n")),
       "invalid args `n` for command `chat_thread_messages`: invalid type: null, expected a string"},
      {error_of(read.text("t")),
       "invalid args `t` for command `chat_thread_messages`: invalid type: integer `5`, expected a string"},
      {error_of(read.flag("b")),
       "invalid args `b` for command `chat_thread_messages`: invalid type: string \"yes\", expected a boolean"},
      {error_of(read.texts("list")),
       "invalid args `list` for command `chat_thread_messages`: invalid type: integer `3`, expected a string"},
      {error_of(read.texts("t")),
       "invalid args `t` for command `chat_thread_messages`: invalid type: integer `5`, expected a sequence"},
      {error_of(read.text("f")),
       "invalid args `f` for command `chat_thread_messages`: invalid type: floating point `1.5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.text);
  // A refusal quotes at most 200 of the 300 letters, then an ellipsis. The letters are ASCII, so
  // this does not tell a limit in bytes from one in characters.
  const json long_text = {{"b", std::string(300, 'y')}};
  EXPECT_EQ(error_of(ArgReader("c", long_text).flag("b")),
            "invalid args `b` for command `c`: invalid type: string \"" + std::string(200, 'y') + "…\", expected a boolean");
}

// 4294967295 is the largest 32-bit value. One more, or -1, is an integer out of range and so an
// "invalid value", while 1.0 is an "invalid type" although it is whole: the way the number is
// written decides.
TEST(ArgReader, U32TakesWholeNumbersInRangeOnly) {
  const struct {
    std::string_view value;
    std::optional<std::uint32_t> read;
    std::string_view reason;
  } cases[] = {
      {"0", 0u, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", {}, "invalid value: integer `4294967296`, expected u32"},
      {"-1", {}, "invalid value: integer `-1`, expected u32"},
      {"1.5", {}, "invalid type: floating point `1.5`, expected u32"},
      {"1.0", {}, "invalid type: floating point `1.0`, expected u32"},
      {"\"7\"", {}, "invalid type: string \"7\", expected u32"},
  };
  for (const auto& c : cases) {
    // The value is spliced in as JSON source, giving for example {"keepSeq":1.0}, so that the
    // parser itself decides between integer and floating point.
    const json args = parsed(std::string(R"({"keepSeq":)") + std::string(c.value) + "}");
    const auto got = ArgReader("chat_messages_truncate", args).u32("keepSeq");
    if (c.read) {
      ASSERT_TRUE(got) << c.value << ": " << got.error();
      EXPECT_EQ(*got, *c.read);
    } else {
      // Has to stop the test here, since error() may not be called on a result that holds a value.
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(got.error(), "invalid args `keepSeq` for command `chat_messages_truncate`: " + std::string(c.reason));
    }
  }
}

// Missing and null both read as none, but false does not: a value of another type is still
// refused.
TEST(ArgReader, OptionalTextIsNoneWhenMissingOrNull) {
  const json args = parsed(R"({"source":null,"other":"x"})");
  const ArgReader read("preference_set", args);
  EXPECT_EQ(read.optional_text("source").value(), std::nullopt);
  EXPECT_EQ(read.optional_text("absent").value(), std::nullopt);
  EXPECT_EQ(read.optional_text("other").value(), "x");
  EXPECT_FALSE(ArgReader("preference_set", parsed(R"({"source":false})")).optional_text("source"));
}

// Here null counts as a value, so only absence is refused. "token" is not taken for "tokens".
TEST(ArgReader, AnyValueTakesNullButNotAMissingKey) {
  const json args = parsed(R"({"tokens":null})");
  EXPECT_TRUE(ArgReader("palette_save", args).value("tokens"));
  EXPECT_FALSE(ArgReader("palette_save", args).value("token"));
}

// The first "role" wins, where the JSON library by itself would keep the last. The repeat does not
// fail the parse; it is reported separately through repeated_key. Text that breaks off early comes
// back as an error.
TEST(ParseMessage, KeepsTheFirstOfARepeatedKeyAndSaysWhichWasRepeated) {
  const json message = parsed(R"({"role":"user","content":"a","role":"system"})");
  EXPECT_EQ(message["role"], "user");
  EXPECT_EQ(desktop_commands::repeated_key(message), "role");
  EXPECT_EQ(desktop_commands::repeated_key(parsed(R"({"role":"user","content":"a"})")), std::nullopt);
  EXPECT_FALSE(desktop_commands::parse_message("{\"a\":"));
}

// Copying a value recurses once per level, so a deep message must stop at the parser.
TEST(ParseMessage, RefusesNestingDeeperThan128Levels) {
  // Wraps the number 1 in `depth` levels: a depth of 2 with brackets gives [[1]].
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Arrays and objects share the limit: 128 levels are read and 129 refused. The 100000-level rows
  // check that very deep input comes back as an ordinary error.
  const struct {
    std::size_t depth;
    std::string_view open, close;
    bool read;
  } cases[] = {{128, "[", "]", true},       {129, "[", "]", false},      {128, "{\"a\":", "}", true},
               {129, "{\"a\":", "}", false}, {100000, "[", "]", false}, {100000, "{\"args\":", "}", false}};
  for (const auto& c : cases) {
    const auto parsed = desktop_commands::parse_message(nested(c.depth, c.open, c.close));
    EXPECT_EQ(parsed.has_value(), c.read) << c.depth << c.open;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "nesting is deeper than 128 levels") << c.depth << c.open;
    }
  }
}

}  // namespace
