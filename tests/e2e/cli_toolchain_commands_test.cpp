// `vellumo toolchain` and `toolchain-install` against fake tools on a PATH that holds only them.
#include "e2e/cli_home.h"
#include "support/fake_tools.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::succeeds;

// Each test gets its own home and an empty folder of fakes. home must stay declared above fakes,
// since members initialise in that order and fakes is built from home.root().
struct CliToolchain : ::testing::Test {
  CliHome home;
  std::filesystem::path fakes = home.root() / "fakes";

  CliToolchain() { std::filesystem::create_directories(fakes); }
  test_support::ProgramRun run(std::vector<std::string> args) {
    // PATH is only the fakes folder, so a git or cargo installed on the machine cannot change the
    // result.
    return home.run(args, {}, {{"PATH", fakes.string()}, {"VELLUMO_BUN", std::nullopt}});
  }
};

TEST_F(CliToolchain, DetectShowsEachToolInOrder) {
  test_support::write_script(fakes, "bun", "exit 0");
  auto detected = run({"toolchain"});
  ASSERT_TRUE(succeeds(detected));
  // ordered_json keeps the keys as they were printed; plain json would sort them and make the key
  // order check below meaningless.
  const auto view = nlohmann::ordered_json::parse(detected.out);
  EXPECT_EQ(view["os"], "linux");
  EXPECT_EQ(view["ready"], false);
  EXPECT_EQ(view["missing"], nlohmann::json::parse(R"(["git","cargo"])"));
  EXPECT_EQ(view["tools"][1]["path"], (fakes / "bun").string());
  EXPECT_EQ(view["tools"][2]["install_command"], "sudo apt-get install -y cargo");
  std::vector<std::string> keys;
  for (const auto& item : view.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "ready", "missing", "tools"}));
}

TEST_F(CliToolchain, InstallRunsTheFixedCommandOnlyWhenAllowed) {
  const auto marker = home.root() / "sudo.args";
  // The fake sudo installs nothing and writes its arguments to the marker, so the marker shows
  // both whether it ran and with what.
  test_support::write_script(fakes, "sudo", "echo \"$@\" > " + marker.string());
  EXPECT_TRUE(fails_with(run({"toolchain-install"}),
                         "missing tool — usage: vellumo toolchain-install --tool <git|bun|cargo> [--allow-elevation]"));
  EXPECT_TRUE(fails_with(run({"toolchain-install", "--tool", "npm"}),
                         "Vellumo installs only git, bun, cargo — 'npm' is not one of them, and nothing was run"));
  auto refused = run({"toolchain-install", "--tool", "git"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("needs your administrator password, so Vellumo will not run it silently"), std::string::npos);
  // Has to come before the allowed run, which creates the marker.
  EXPECT_FALSE(std::filesystem::exists(marker));

  auto allowed = run({"toolchain-install", "--tool", "git", "--allow-elevation"});
  ASSERT_TRUE(succeeds(allowed));
  const auto view = nlohmann::ordered_json::parse(allowed.out);
  EXPECT_EQ(view["ok"], true);
  // The command succeeded, yet the fake put no git on PATH, so the toolchain is still not ready.
  EXPECT_EQ(view["ready_after"], false);
  EXPECT_EQ(view["failed_step"], nullptr);
  EXPECT_EQ(view["log_path"], (home.data_dir() / "logs" / "toolchain" / "git.log").string());
  EXPECT_EQ(test_support::read_file(marker), "apt-get install -y git\n");
}

}  // namespace
