// The command table behind dispatch and help: the help screen it builds, and its rows.
#include "vellumo/commands.h"
#include "vellumo/help_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Opened in binary mode so that line ends are compared as stored. A file that cannot be opened
// gives an empty string.
std::string golden_help() {
  std::ifstream file(std::string(VELLUMO_SOURCE_DIR) + "/tests/bin/golden/help.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(HelpScreen, IsTheFixedTextByteForByte) {
  const std::string expected = golden_help();
  // Stops here when the golden file is missing or empty, before a comparison that would only show
  // the whole help screen as different.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(help::text(), expected);
}

TEST(CommandTable, HoldsTheThirtyOneWordsOnceEachWithTheirOwnUsage) {
  std::set<std::string_view> words;
  for (const auto& command : commands::table()) {
    EXPECT_TRUE(words.insert(command.word).second) << command.word;
    // The space after the word matters: a usage line that starts with a longer word sharing this
    // prefix does not pass.
    EXPECT_TRUE(command.usage == command.word || command.usage.starts_with(std::string(command.word) + " "))
        << command.usage;
    // Compares addresses, so the lookup has to return the table's own row and not a copy.
    EXPECT_EQ(commands::find(command.word), &command);
  }
  EXPECT_EQ(words.size(), 31u);
  for (const auto word : {"Threads", "thread", "help", "", "-x"}) EXPECT_EQ(commands::find(word), nullptr) << word;
}

}  // namespace
