// `vellumo surface-clone` through a wrapper git that maps GitHub addresses to local fixtures,
// on a PATH that holds only that wrapper.
#include "e2e/cli_home.h"
#include "support/git_fixture.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::succeeds;

// The members build on each other in order: fixture works inside the home's root, and repo is
// created through fixture. Moving one above another would use it before it is constructed. Each
// test starts with Owner/Repo holding a single file, surface.json.
struct CliSurfaceClone : ::testing::Test {
  CliHome home;
  test_support::GitFixture fixture{home.root()};
  std::filesystem::path repo = fixture.make_repo("Owner", "Repo", {{"surface.json", "{}"}});

  test_support::ProgramRun run(std::vector<std::string> args) {
    return home.run(args, {}, {{"PATH", fixture.fakes().string()}});
  }
};

// The three runs use the same address and the same workbench folder, and each depends on what the
// one before left there: nothing, then a current clone, then a clone that is one commit behind.
TEST_F(CliSurfaceClone, ClonesThenReportsUpToDateThenUpdates) {
  auto first = run({"surface-clone", "https://github.com/Owner/Repo"});
  ASSERT_TRUE(succeeds(first));
  // Without --name the folder is called after the repo, so Owner/Repo lands in
  // vellumo-surfaces/Repo.
  const auto workbench = (home.root() / "vellumo-surfaces" / "Repo").string();
  const auto view = nlohmann::ordered_json::parse(first.out);
  // There was no clone before, so previous_head is null. Comparing the dumped text fixes the order
  // of the keys too.
  EXPECT_EQ(view.dump(), nlohmann::ordered_json({
                             {"repo", "Owner/Repo"},
                             {"url", "https://github.com/Owner/Repo"},
                             {"ref_name", nullptr},
                             {"folder", workbench},
                             {"action", "cloned"},
                             {"previous_head", nullptr},
                             {"head", fixture.head(repo)},
                             {"log_path", (home.data_dir() / "logs" / "surface-clones" / "Repo.log").string()},
                             {"steps", {{{"step", "'clone the surface repo' finished"}, {"ok", true},
                                         {"detail", "'clone the surface repo' finished"}}}},
                             {"build_with", {{"arguments", {{"folder", workbench}}}, {"tool", "surface_build"}}},
                         }).dump());

  auto same = run({"surface-clone", "https://github.com/Owner/Repo"});
  ASSERT_TRUE(succeeds(same));
  EXPECT_EQ(nlohmann::json::parse(same.out)["action"], "up-to-date");

  // The commit is made in the source repo, not in the clone, and its id is what the third run must
  // report as head.
  const std::string newer = fixture.commit(repo, {{"index.html", "<p>hi</p>"}});
  auto updated = run({"surface-clone", "https://github.com/Owner/Repo"});
  ASSERT_TRUE(succeeds(updated));
  EXPECT_EQ(nlohmann::json::parse(updated.out)["action"], "updated");
  EXPECT_EQ(nlohmann::json::parse(updated.out)["head"], newer);
}

TEST_F(CliSurfaceClone, ClonesACommitUnderAFolderName) {
  const std::string first = fixture.head(repo);
  // A second commit moves the source repo past the first one, so head can equal the first id only
  // if --ref was followed.
  fixture.commit(repo, {{"later.txt", "later"}});
  auto pinned = run({"surface-clone", "https://github.com/Owner/Repo", "--ref", first, "--name", "pinned"});
  ASSERT_TRUE(succeeds(pinned));
  const auto view = nlohmann::json::parse(pinned.out);
  EXPECT_EQ(view["head"], first);
  EXPECT_EQ(view["ref_name"], first);
  // The name given replaces "Repo" as the folder; the root above it stays the same.
  EXPECT_EQ(view["folder"], (home.root() / "vellumo-surfaces" / "pinned").string());
}

// Each call has one fault of its own: no address, http in place of https, then a name with a slash
// beside a valid address. The message therefore shows which check refused it.
TEST_F(CliSurfaceClone, RefusesBadInputBeforeAnyGitRuns) {
  EXPECT_TRUE(fails_with(run({"surface-clone"}),
                         "usage: vellumo surface-clone <url> [--ref <branch|tag|commit>] [--name <folder>]"));
  EXPECT_TRUE(fails_with(run({"surface-clone", "http://github.com/Owner/Repo"}),
                         "nothing was cloned: 'http://github.com/Owner/Repo' is not a public GitHub repo Vellumo clones: "
                         "only https is cloned — name it as https://github.com/owner/repo"));
  EXPECT_TRUE(fails_with(run({"surface-clone", "https://github.com/Owner/Repo", "--name", "a/b"}),
                         "'a/b' cannot be the workbench folder: it must be one folder name, not a path"));
  // Even the parent folder of the workbenches is missing, so the refusals came before anything was
  // created on disk.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "vellumo-surfaces"));
}

}  // namespace
