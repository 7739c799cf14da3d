#include "surface/repo/clone_run.h"

#include "support/fake_tools.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace run = surface::repo::run;
using run::CloneAction;

namespace {

struct CloneTest : ::testing::Test {
  test_support::TempDir dir;
  test_support::GitFixture fixture{dir.path()};
  std::filesystem::path home = dir / "home";
  std::filesystem::path root = home / "vellumo-surfaces";
  std::filesystem::path log = dir / "data" / "logs" / "surface-clones" / "Repo.log";
  surface::toolchain::ToolEnv env{.path_list = fixture.fakes().string(), .home = home, .temp_dir = "/tmp"};
  std::filesystem::path repo;

  CloneTest() {
    std::filesystem::create_directories(home);
    repo = fixture.make_repo("Owner", "Repo", {{"surface.json", "{}"}});
  }

  core::Result<run::CloneReport> clone(std::string_view url = "https://github.com/Owner/Repo",
                                       std::string_view ref = "", std::string_view name = "") {
    return run::clone_surface_with(url, ref, name, log, fixture.git(), env);
  }

  std::string refusal(const core::Result<run::CloneReport>& result) {
    return result ? std::string("no refusal") : result.error().text();
  }
};

TEST_F(CloneTest, ClonesUpdatesAndReportsUpToDate) {
  auto first = clone();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->action, CloneAction::Cloned);
  EXPECT_EQ(first->folder, root / "Repo");
  EXPECT_EQ(first->previous_head, std::nullopt);
  EXPECT_EQ(first->head, fixture.head(repo));
  ASSERT_EQ(first->steps.size(), 1u);
  EXPECT_EQ(first->steps[0].detail, "'clone the surface repo' finished");
  EXPECT_EQ(fixture.run(root / "Repo", {"remote", "get-url", "origin"}), "https://github.com/Owner/Repo\n");
  EXPECT_NE(test_support::read_file(log).find("clone --depth 1 https://github.com/Owner/Repo " + (root / "Repo").string()),
            std::string::npos);

  // Spelled in other letter case, it is the same repository.
  auto again = clone("https://github.com/owner/repo.git", "", "Repo");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->action, CloneAction::UpToDate);
  EXPECT_EQ(again->previous_head, again->head);
  EXPECT_EQ(again->steps.size(), 2u);

  const std::string newer = fixture.commit(repo, {{"index.html", "<p>new</p>"}});
  auto updated = clone();
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ(updated->action, CloneAction::Updated);
  EXPECT_EQ(updated->previous_head, first->head);
  EXPECT_EQ(updated->head, newer);
  EXPECT_EQ(updated->steps[1].detail, "'fast-forward the workbench' finished");
}

TEST_F(CloneTest, ClonesABranchOrACommit) {
  const std::string first = fixture.head(repo);
  const std::string feature = fixture.commit(repo, {{"feature.txt", "f"}}, "feature");
  fixture.run(repo, {"checkout", "-q", "main"});
  fixture.commit(repo, {{"later.txt", "l"}});

  auto branch = clone("https://github.com/Owner/Repo", "feature", "by-branch");
  ASSERT_TRUE(branch) << branch.error().text();
  EXPECT_EQ(branch->head, feature);
  EXPECT_EQ(branch->ref, "feature");

  auto commit = clone("https://github.com/Owner/Repo", first.substr(0, 12), "by-commit");
  ASSERT_TRUE(commit) << commit.error().text();
  EXPECT_EQ(commit->head, first);
  ASSERT_EQ(commit->steps.size(), 2u);
  EXPECT_EQ(commit->steps[1].detail, "'check out the commit' finished");
}

TEST_F(CloneTest, ArgumentsPutTheRefWhereGitWantsIt) {
  const surface::repo::GithubRepo r{"Owner", "Repo"};
  EXPECT_EQ(run::clone_arguments(r, "v1.2.0", "/w/Repo"),
            (std::vector<std::string>{"clone", "--depth", "1", "--branch", "v1.2.0", "https://github.com/Owner/Repo", "/w/Repo"}));
  EXPECT_EQ(run::clone_arguments(r, "0123abc", "/w/Repo"),
            (std::vector<std::string>{"clone", "https://github.com/Owner/Repo", "/w/Repo"}));
  EXPECT_EQ(run::fetch_arguments("main"), (std::vector<std::string>{"fetch", "origin", "main"}));
  EXPECT_EQ(run::fetch_arguments(std::nullopt), (std::vector<std::string>{"fetch", "origin"}));
}

TEST_F(CloneTest, AnEmptyFolderIsClonedIntoAndAnOccupiedOneRefused) {
  std::filesystem::create_directories(root / "Repo");
  auto into_empty = clone();
  ASSERT_TRUE(into_empty) << into_empty.error().text();

  test_support::write_file(root / "mine" / "notes.txt", "my work");
  const auto folder = (root / "mine").string();
  EXPECT_EQ(refusal(clone("https://github.com/Owner/Repo", "", "mine")),
            "surface error at " + folder + ": the folder " + folder +
                " already holds your work (notes.txt), so Vellumo will not clone over it — move it aside, or clone "
                "under another folder name with --name; nothing was changed");
  test_support::write_file(root / "afile", "x");
  EXPECT_NE(refusal(clone("https://github.com/Owner/Repo", "", "afile")).find("already holds your work (afile)"),
            std::string::npos);
  EXPECT_EQ(test_support::read_file(root / "mine" / "notes.txt"), "my work");
}

TEST_F(CloneTest, AnotherOriginOrUncommittedWorkIsNeverFetchedOver) {
  ASSERT_TRUE(clone());
  fixture.make_repo("other", "thing", {{"a", "b"}});
  const auto workbench = root / "Repo";
  EXPECT_NE(refusal(clone("https://github.com/other/thing", "", "Repo"))
                .find(": this workbench is not a clone of other/thing (its origin is https://github.com/Owner/Repo) — "
                      "Vellumo only updates a folder it cloned from the same repo, so nothing was fetched and nothing "
                      "was changed"),
            std::string::npos);
  fixture.run(workbench, {"remote", "set-url", "origin", "https://me:hunter2@git.example/x/y"});
  EXPECT_NE(refusal(clone()).find("(its origin is https://me:***@git.example/x/y)"), std::string::npos);
  fixture.run(workbench, {"remote", "set-url", "origin", "https://github.com/Owner/Repo"});
  test_support::write_file(workbench / "surface.json", "{\"edited\": true}");
  fixture.commit(repo, {{"upstream.txt", "u"}});
  EXPECT_EQ(refusal(clone()),
            "surface error at " + workbench.string() +
                ": this workbench has uncommitted changes, so Vellumo will not fetch over them — commit them, stash "
                "them, or clone under another folder name; nothing was changed");
  EXPECT_EQ(test_support::read_file(workbench / "surface.json"), "{\"edited\": true}");
}

TEST_F(CloneTest, RefusalsBeforeGitRuns) {
  env.path_list = (dir / "empty").string();
  const auto no_git = run::clone_surface_with("https://github.com/Owner/Repo", "", "", log, std::nullopt, env);
  EXPECT_EQ(refusal(no_git),
            "surface error at " + (root / "Repo").string() +
                ": no git was found on this machine (PATH) — cloning a surface from a repo needs git. Vellumo can "
                "install it on linux with `sudo apt-get install -y git`, which asks for your administrator password, "
                "so it only runs that after you approve it.");
  env.home.reset();
  EXPECT_EQ(refusal(clone(" https://github.com/Owner/Repo ")),
            "surface error at https://github.com/Owner/Repo: no HOME directory is set, so there is nowhere to create "
            "a surface bundle — pass dir instead");
  EXPECT_TRUE(refusal(clone("git@github.com:Owner/Repo.git")).starts_with("surface error at git@github.com:Owner/Repo.git: '"));
  EXPECT_TRUE(refusal(clone("https://github.com/Owner/Repo?access_token=ghp_secret"))
                  .starts_with("surface error at https://github.com/Owner/Repo?access_token=***: '"));
  EXPECT_TRUE(refusal(clone("https://github.com/Owner/Repo", "-x"))
                  .starts_with("surface error at https://github.com/Owner/Repo: '-x' is not a branch, tag or commit"));
  EXPECT_NE(refusal(clone("https://github.com/Owner/Repo", "", "a/b")).find("it must be one folder name, not a path"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(CloneTest, AFailedCloneNamesTheStepAndKeepsTheLog) {
  const auto failed = clone("https://github.com/Owner/Missing");
  const std::string text = refusal(failed);
  EXPECT_TRUE(text.starts_with("surface error at " + (root / "Missing").string() +
                               ": clone the surface repo failed: '" + fixture.git().string() + " clone --depth 1"))
      << text;
  EXPECT_TRUE(text.ends_with("' exited with exit status: 128")) << text;
  EXPECT_NE(test_support::read_file(log).find("\n=== exit exit status: 128\n"), std::string::npos);
}

}  // namespace
