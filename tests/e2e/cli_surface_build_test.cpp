// `vellumo surface-build` with a fake bun on a PATH that holds only the fakes folder.
#include "e2e/cli_home.h"
#include "support/fake_tools.h"
#include "surface/support/bundle_fixture.h"
#include "surface/support/fake_bun.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::succeeds;

// Each test gets a home of its own with two folders in it: fakes, the whole PATH of the command,
// and repo, the surface to build. Both paths are computed from home, so home must stay declared
// before them. The manifest's name is " Demo " with spaces, which lets a test see where it is
// trimmed.
struct CliSurfaceBuild : ::testing::Test {
  CliHome home;
  std::filesystem::path fakes = home.root() / "fakes";
  std::filesystem::path repo = home.root() / "my-surface";

  CliSurfaceBuild() { surface_test::write_file(repo / "surface.json", surface_test::manifest_json("demo", " Demo ")); }

  // With PATH cut down to the fakes folder and VELLUMO_BUN given no value, the bun the command
  // finds is the one a test put there. A test that creates none runs without bun.
  test_support::ProgramRun run(std::vector<std::string> args) {
    return home.run(args, {}, {{"PATH", fakes.string()}, {"VELLUMO_BUN", std::nullopt}});
  }
};

TEST_F(CliSurfaceBuild, ShowsTheFourStepsTheNormalizedBundleAndTheLog) {
  const auto bun = surface_test::fake_bun(fakes);
  // The folder is given as a relative path, yet the view below must show the absolute one.
  auto built = run({"surface-build", "./my-surface"});
  ASSERT_TRUE(succeeds(built));
  // The log takes its name from the folder, my-surface, and not from the surface id, demo.
  const auto log = home.data_dir() / "logs" / "surface-builds" / "my-surface.log";
  const auto dist = (repo / "dist").string();
  const auto step = [](std::string word, std::string detail) {
    return nlohmann::ordered_json{{"step", word}, {"ok", true}, {"detail", detail}};
  };
  // Parsing and dumping both sides with ordered_json compares the order of the keys as well as
  // their values, and gives a readable difference on failure.
  EXPECT_EQ(nlohmann::ordered_json::parse(built.out).dump(2),
            nlohmann::ordered_json({
                {"folder", repo.string()},
                {"bundle_root", dist},
                {"log_path", log.string()},
                {"ok", true},
                {"failed_step", nullptr},
                {"steps", {step("toolchain", "'find the toolchain' finished"),
                           step("install", "'install the dependencies' finished"),
                           step("build", "'run the build task' finished"),
                           step("verify", "check the bundle it produced: 'demo' is installable (2 files)")}},
                {"surface_id", "demo"},
                {"name", "Demo"},
                {"version", "1.0.0"},
                {"entry", "index.html"},
                {"programs", nlohmann::ordered_json::array()},
                {"files", 2},
                {"install_with", {{"arguments", {{"bundle", dist}}}, {"tool", "surface_install"}}},
            }).dump(2));
  // The bundle's manifest is compared byte for byte, with its indentation and last newline. It
  // keeps the name " Demo " as written, while the view above reports "Demo".
  EXPECT_EQ(test_support::read_file(repo / "dist" / "surface.json"),
            "{\n"
            "  \"id\": \"demo\",\n"
            "  \"name\": \" Demo \",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"entry\": \"index.html\",\n"
            "  \"description\": \"\",\n"
            "  \"contributes\": [\n"
            "    {\n"
            "      \"slot\": \"nav\",\n"
            "      \"title\": \"Demo\",\n"
            "      \"icon\": \"generic\"\n"
            "    }\n"
            "  ],\n"
            "  \"backend\": null,\n"
            "  \"methods\": [],\n"
            "  \"cli\": null\n"
            "}\n");
  const std::string text = test_support::read_file(log);
  EXPECT_NE(text.find("=== run the build task: " + bun.string() + " run build (in " + repo.string() + ")"),
            std::string::npos)
      << text;
  // Building must not install: the surfaces folder does not even exist afterwards.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "surfaces"));
}

TEST_F(CliSurfaceBuild, AFailedStepIsAViewAndAnExplicitLogIsUsed) {
  surface_test::fake_bun(fakes, "echo broken >&2; exit 1");
  const auto log = home.root() / "build.log";
  auto failed = run({"surface-build", repo.string(), "--log", log.string()});
  // A failed build still ends the command with success; callers have to read ok and failed_step.
  ASSERT_TRUE(succeeds(failed));
  const auto view = nlohmann::json::parse(failed.out);
  EXPECT_EQ(view["ok"], false);
  EXPECT_EQ(view["failed_step"], "build");
  // Toolchain, install and build are listed; verify comes after the failure and is left out, so no
  // surface id is known either.
  EXPECT_EQ(view["steps"].size(), 3u);
  EXPECT_EQ(view["surface_id"], nullptr);
  EXPECT_EQ(view["log_path"], log.string());
  // The fake wrote this word to stderr, so the log must capture that stream too.
  EXPECT_NE(test_support::read_file(log).find("broken"), std::string::npos);
}

TEST_F(CliSurfaceBuild, RefusesAMissingOrBlankFolder) {
  EXPECT_TRUE(fails_with(run({"surface-build"}), "usage: vellumo surface-build <folder> [--log <file>]"));
  // Two spaces do count as an argument, so this gets past the usage check and is refused as a
  // blank folder.
  EXPECT_TRUE(fails_with(run({"surface-build", "  "}),
                         "choose the surface repo folder that holds surface.json — nothing was built"));
}

}  // namespace
