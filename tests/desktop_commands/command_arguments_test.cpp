// The argument keys every bridge command reads, in reading order, held to one committed list. The
// page's command client is held to the same list, so a renamed or dropped argument fails a test
// on both sides instead of a command the page can no longer call.
#include "desktop_commands/dispatch.h"
#include "support/fake_tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

TEST(CommandArguments, EveryBridgeCommandReadsTheGoldenKeysInOrder) {
  auto commands = nlohmann::ordered_json::object();
  for (const auto& command : desktop_commands::commands())
    commands[std::string(command.name)] = command.handler.argument_keys();
  const std::string golden =
      test_support::read_file(std::string(VELLUMO_SOURCE_DIR) + "/tests/desktop_commands/golden/command_arguments.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(commands.dump(2) + "\n", golden);
}
