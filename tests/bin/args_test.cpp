/*
 * Pins down how an argument list splits into a command word, positionals, switches and named
 * values, and what a refusal says. Cases that should succeed go through `parsed`, which records a
 * parse error as a test failure. The refusal table calls `Args::parse` directly, since there the
 * error text is the result under test. The last test asks a parsed result for required values and
 * checks the message given when one is absent.
 */
#include "vellumo/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

args::Args parsed(std::vector<std::string> arguments) {
  auto result = args::Args::parse(arguments);
  EXPECT_TRUE(result) << result.error();
  // EXPECT does not end the test, so an empty Args stands in when there is no value to read.
  return result ? *result : args::Args{};
}

// "--refresh" takes no value, so "models" is still the first plain word and becomes the command;
// "k" belongs to --key, and the positionals leave the command out.
TEST(ArgsParse, WordsAndOptionsMixInAnyOrder) {
  auto a = parsed({"--refresh", "models", "--key", "k", "openai", "extra"});
  EXPECT_EQ(a.command(), "models");
  EXPECT_EQ(a.positionals(), (std::vector<std::string>{"openai", "extra"}));
  EXPECT_TRUE(a.switch_given("refresh"));
  EXPECT_EQ(a.value("key"), "k");
  EXPECT_FALSE(a.value("model"));
}

TEST(ArgsParse, SingleDashFormsAndEmptyTextArePlainWords) {
  auto a = parsed({"-x", "-", "", "-help"});
  EXPECT_EQ(a.command(), "-x");
  EXPECT_EQ(a.positionals(), (std::vector<std::string>{"-", "", "-help"}));
  EXPECT_FALSE(a.switch_given("help"));
  // "-h" is the exception among single-dash forms: it counts as the help switch, while "-help"
  // stays a word.
  EXPECT_TRUE(parsed({"-h"}).switch_given("help"));
  EXPECT_EQ(parsed({""}).command(), "");
}

// The argument after a value option is consumed without being looked at, so "--json" becomes the
// title and its switch stays off.
TEST(ArgsParse, ValueOptionTakesTheNextArgumentWhateverItLooksLike) {
  auto a = parsed({"thread-rename", "t", "--title", "--json"});
  EXPECT_EQ(a.value("title"), "--json");
  EXPECT_FALSE(a.switch_given("json"));
  EXPECT_EQ(parsed({"--title", "-h"}).value("title"), "-h");
}

// With "=" the name need not be a known one, and a switch name such as "json" then holds a value
// without counting as switched on.
TEST(ArgsParse, EqualsFormSplitsAtTheFirstEqualsForAnyName) {
  const struct {
    std::string argument;
    std::string name;
    std::string value;
  } cases[] = {
      {"--title=a=b", "title", "a=b"},
      {"--title=", "title", ""},
      {"--json=1", "json", "1"},
      {"--anything=x", "anything", "x"},
      {"--=v", "", "v"},
  };
  for (const auto& c : cases) {
    auto a = parsed({c.argument});
    EXPECT_EQ(a.value(c.name), c.value) << c.argument;
    EXPECT_FALSE(a.switch_given(c.name)) << c.argument;
  }
}

// Both spellings of an option fill the same place, so the last one on the line wins.
TEST(ArgsParse, LaterValueReplacesEarlierAndRepeatedSwitchIsOne) {
  auto a = parsed({"--title", "first", "--title=second", "--json", "--json"});
  EXPECT_EQ(a.value("title"), "second");
  EXPECT_TRUE(a.switch_given("json"));
}

// Arguments are judged left to right: "--bogus" is reported before the missing value or bad byte
// that follows it. Argument numbers in messages count from 1 and include the command word.
TEST(ArgsParse, FirstRefusalEndsTheWalk) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"chat", "--provider"}, "--provider needs a value"},
      {{"--base-url"}, "--base-url needs a value"},
      {{"--bogus", "--help"}, "unknown option --bogus — run `vellumo --help`"},
      {{"--"}, "unknown option -- — run `vellumo --help`"},
      {{"--Json"}, "unknown option --Json — run `vellumo --help`"},
      {{"--bogus", "--provider"}, "unknown option --bogus — run `vellumo --help`"},
      {{"--provider", "p", "--x", "--y"}, "unknown option --x — run `vellumo --help`"},
      // Text that is not UTF-8, wherever it stands; the value of a known option is named by it.
      {{"thread-rename", "t", "--title", "caf\xe9"}, "the value of --title is not valid UTF-8 — pass it as UTF-8 text"},
      {{"palette-save", "--name=\xff"}, "the value of --name is not valid UTF-8 — pass it as UTF-8 text"},
      {{"threads", "--search", "\xed\xa0\x80"}, "the value of --search is not valid UTF-8 — pass it as UTF-8 text"},
      {{"messages", "\xc0\xaf"}, "argument 2 is not valid UTF-8 — pass it as UTF-8 text"},
      {{"--ti\xfftle=x"}, "argument 1 is not valid UTF-8 — pass it as UTF-8 text"},
      {{"--\xff"}, "argument 1 is not valid UTF-8 — pass it as UTF-8 text"},
      {{"--bogus", "\xff"}, "unknown option --bogus — run `vellumo --help`"},
  };
  for (const auto& c : cases) {
    auto result = args::Args::parse(c.arguments);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(ArgsRequire, MessagesNameTheOptionAndUsage) {
  auto a = parsed({"provider-save", "--kind", "anthropic", "--title="});
  auto missing = a.require_value("id", "provider-save --id <id>");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing id — usage: vellumo provider-save --id <id>");
  EXPECT_EQ(a.require_value("kind", "x"), "anthropic");
  EXPECT_EQ(a.require_value("title", "x"), "");  // present but empty is given

  // Index 0 means the first word after the command, and the only word given here is the command
  // itself.
  auto positional = a.require_positional(0, "export <thread> [--out <file>]");
  ASSERT_FALSE(positional);
  EXPECT_EQ(positional.error(), "usage: vellumo export <thread> [--out <file>]");
  EXPECT_EQ(parsed({"export", "t"}).require_positional(0, "x"), "t");
}

}  // namespace
