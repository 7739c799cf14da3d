// The installed-surface commands of `vellumo`: install from a folder, list, remove, and delete
// a cloned workbench, against a temporary data folder and home.
#include "e2e/cli_home.h"
#include "surface/support/bundle_fixture.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::ordered_json_of;
using e2e::succeeds;
using surface_test::write_file;

// A bundle folder in the test's own temporary folder, apart from the data folder.
std::filesystem::path bundle_in(const CliHome& home, std::string_view extra = "") {
  const auto root = home.root() / "src" / "demo";
  // The extra text is passed on for the manifest's JSON, which is why a caller's value starts with
  // a comma, as in ,"backend":{...}.
  write_file(root / "surface.json", surface_test::manifest_json("demo", "Demo", extra));
  write_file(root / "index.html", "<!doctype html>\n");
  return root;
}

// One bundle goes through its whole life in a single home: installed, listed, removed, then
// removed again. The steps depend on each other, so their order matters.
TEST(CliSurfaces, InstallListAndRemoveAFolderBundle) {
  CliHome home;
  const auto bundle = bundle_in(home, R"(,"backend":{"command":"bin/server"},"methods":["demo.ping"])");
  // The manifest names bin/server as its backend command, so the bundle has to carry that file.
  write_file(bundle / "bin" / "server", "#!/bin/sh\n");

  auto installed = home.run({"surface-install", "--bundle", bundle.string()});
  ASSERT_TRUE(succeeds(installed));
  auto view = ordered_json_of(installed);
  EXPECT_EQ(view["surface_id"], "demo");
  EXPECT_EQ(view["install_dir"], (home.data_dir() / "surfaces" / "demo").string());
  EXPECT_EQ(view["has_backend"], true);
  EXPECT_EQ(view["origin"]["description"], "the folder " + bundle.string());
  // The first 24 characters run exactly to the end of "demo": 4 for the brace, newline and indent,
  // 12 for the quoted key, 2 for the colon and space, 6 for the quoted value. This proves that
  // surface_id is printed first.
  EXPECT_EQ(installed.out.substr(0, 24), "{\n  \"surface_id\": \"demo\"");
  // Both files were written by the same helper, but the installed copies differ in mode: the
  // backend program is executable and the page is not.
  EXPECT_EQ(surface_test::mode_of(home.data_dir() / "surfaces" / "demo" / "bin" / "server"), 0755u);
  EXPECT_EQ(surface_test::mode_of(home.data_dir() / "surfaces" / "demo" / "index.html"), 0644u);

  auto listed = home.run({"surfaces"});
  ASSERT_TRUE(succeeds(listed));
  auto list = ordered_json_of(listed);
  EXPECT_EQ(list.begin().key(), "trust");
  EXPECT_EQ(list["install_dir"], (home.data_dir() / "surfaces").string());
  ASSERT_EQ(list["surfaces"].size(), 1u);
  EXPECT_EQ(list["surfaces"][0]["methods"], nlohmann::ordered_json::array({"demo.ping"}));

  const std::string kept = "kept — deleting the source is `surface-remove-workbench`";
  auto removed = home.run({"surface-remove", " demo "});
  ASSERT_TRUE(succeeds(removed));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The id comes back with its spaces although the trimmed one was removed.
  EXPECT_EQ(ordered_json_of(removed), (nlohmann::ordered_json{{"removed", true}, {"surface_id", " demo "}, {"workbench", kept}}));
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "surfaces" / "demo"));
  auto again = home.run({"surface-remove", "demo"});
  ASSERT_TRUE(succeeds(again));
  EXPECT_EQ(ordered_json_of(again)["removed"], false);
  EXPECT_EQ(ordered_json_of(home.run({"surfaces"}))["surfaces"].size(), 0u);
}

TEST(CliSurfaces, UsageAndOperationRefusals) {
  CliHome home;
  // The last message contains a path from home, so home has to exist before this table is built.
  const struct { std::vector<std::string> args; std::string message; } cases[] = {
      {{"surface-install"}, "missing bundle — usage: vellumo surface-install --bundle <dir>"},
      {{"surface-remove"}, "usage: vellumo surface-remove <id>"},
      {{"surface-remove-workbench", "demo"}, "missing confirm — usage: vellumo surface-remove-workbench <id> --confirm <id>"},
      {{"surface-install", "--bundle", " "}, "choose the folder that holds surface.json — nothing was installed"},
      {{"surface-install", "--bundle", "nowhere"}, "nowhere is not a folder — nothing was installed"},
      {{"surface-remove-workbench", "demo", "--confirm", "other"},
       "surface error at " + (home.root() / "vellumo-surfaces").string() +
           ": deleting the workbench folder needs its surface id typed exactly ('demo') — nothing was removed"},
  };
  // The command name is added on failure, since every row fails on this same line.
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run(c.args), c.message)) << c.args[0];
}

TEST(CliSurfaces, RemoveWorkbenchDeletesTheCloneAnInstallCameFrom) {
  // Unlike the clone tests with their wrapper git, this one runs the real program at this path, so
  // it is skipped where that is absent.
  if (!std::filesystem::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  CliHome home;
  const auto clone = home.root() / "vellumo-surfaces" / "repo";
  write_file(clone / "surface.json", surface_test::manifest_json("demo"));
  write_file(clone / "index.html", "<!doctype html>\n");
  // The repo must be initialised before a remote can be added. Nothing is ever committed, which
  // explains both the null commit and the note on uncommitted changes further down.
  for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q"},
                                        {"remote", "add", "origin", "https://github.com/Owner/Repo"}}) {
    test_support::ProgramOptions options;
    options.cwd = clone;
    ASSERT_EQ(test_support::run_program("/usr/bin/git", args, options).exit_code, 0);
  }
  auto installed = home.run({"surface-install", "--bundle", clone.string()});
  ASSERT_TRUE(succeeds(installed));
  auto origin = ordered_json_of(installed)["origin"];
  EXPECT_EQ(origin["kind"], "git");
  // The origin is worked out from the remote's address and put in lowercase: Owner/Repo becomes
  // owner/repo.
  EXPECT_EQ(origin["repo"], "owner/repo");
  EXPECT_EQ(origin["commit"], nullptr) << "a clone without commits has no HEAD";

  // Spaces around the confirming id are ignored, so " demo " matches demo, while a different id
  // such as "other" is refused in the test above.
  auto removed = home.run({"surface-remove-workbench", "demo", "--confirm", " demo "});
  ASSERT_TRUE(succeeds(removed));
  auto view = ordered_json_of(removed);
  EXPECT_EQ(view["surface_id"], "demo");
  EXPECT_EQ(view["removed"], true);
  EXPECT_EQ(view["note"], "deleted; it had uncommitted changes when it was installed");
  // This is the reverse of surface-remove, which drops the installation and keeps the workbench:
  // here the clone goes and the surface stays listed.
  EXPECT_FALSE(std::filesystem::exists(clone));
  EXPECT_EQ(ordered_json_of(home.run({"surfaces"}))["surfaces"].size(), 1u) << "the installation stays";
}

}  // namespace
