#include "surface/repo/address.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace surface::repo;

std::string reason_of(std::string_view input, std::string_view reason) { return not_a_repo(input, reason); }

TEST(ParseGithubUrl, AcceptsTheTypedAddressLoosely) {
  auto repo = parse_github_url("  HTTPS://GitHub.com/Some-Owner/My.Repo.GIT/  ");
  ASSERT_TRUE(repo) << repo.error();
  EXPECT_EQ(repo->owner, "Some-Owner");
  EXPECT_EQ(repo->name, "My.Repo");
  EXPECT_EQ(repo->key(), "some-owner/my.repo");
}

TEST(ParseGithubUrl, RefusesEachKindOfAddressWithItsReason) {
  const std::string ssh = "an ssh remote is not cloned — only https, and only github.com";
  const std::string not_url = "it is not an https://github.com url (a scp-style host:path is not one either)";
  const std::string exactly = "a repo url is exactly owner/repo — a branch, a tree or a file is not part of the address";
  const struct { std::string input, reason; } cases[] = {
      {"https://github.com/a b/c", "it carries whitespace or control characters, so it is more than a url"},
      {"https://github.com/a\x7f/c", "it carries whitespace or control characters, so it is more than a url"},
      {"-https://github.com/a/b", "it starts with a dash, which git would read as an option"},
      {"git@github.com:a/b.git", ssh},
      {"SSH://git@github.com/a/b", ssh},
      {"file:///tmp/x", "a local path is not cloned — a surface comes from a public GitHub repo"},
      {"http://github.com/a/b", "only https is cloned"},
      {"://github.com/a/b", "only https is cloned"},
      {"https://github.com/", not_url},
      {"github.com/a/b", not_url},
      {"https://gitlab.com/a/b", not_url},
      {"https://github.com/a/b?tab=x", "it carries more than owner/repo, so it is not the repo's address"},
      {"https://github.com/a/b/tree/main", exactly},
      {"https://github.com/a", exactly},
      {"https://github.com/" + std::string(40, 'o') + "/b", "the owner is longer than 39 characters"},
      {"https://github.com/../b", "the owner is '..'"},
      {"https://github.com/a/.b", "the repository name starts with '.'"},
      {"https://github.com/a/b!", "the repository name carries a character that is not a letter, a digit, '-', '_' or '.'"},
  };
  for (const auto& c : cases) {
    auto repo = parse_github_url(c.input);
    ASSERT_FALSE(repo) << c.input;
    EXPECT_EQ(repo.error(), reason_of(c.input, c.reason)) << c.input;
  }
  EXPECT_EQ(parse_github_url("  ").error(), "no repository was named — pass a public GitHub repo, for example https://github.com/owner/repo");
  EXPECT_EQ(reason_of("x", "y"), "'x' is not a public GitHub repo Vellumo clones: y — name it as https://github.com/owner/repo");
}

TEST(ParseGithubUrl, NeverEchoesAPasswordOrToken) {
  EXPECT_EQ(parse_github_url(" https://me:hunter2@github.com/a/b ").error(),
            reason_of("https://me:***@github.com/a/b",
                      "it is not an https://github.com url (a scp-style host:path is not one either)"));
  EXPECT_EQ(parse_github_url("http://ghp_secret@github.com/a/b").error(),
            reason_of("http://***@github.com/a/b", "only https is cloned"));
  const std::string more = "it carries more than owner/repo, so it is not the repo's address";
  EXPECT_EQ(parse_github_url("https://github.com/a/b?access_token=ghp_secret").error(),
            reason_of("https://github.com/a/b?access_token=***", more));
  EXPECT_EQ(parse_github_url("https://github.com/a/b.git?token=ghp_secret").error(),
            reason_of("https://github.com/a/b.git?token=***", more));
  EXPECT_EQ(parse_github_url("https:/me:hunter2@github.com/a/b").error(),
            reason_of("https:/me:***@github.com/a/b",
                      "it is not an https://github.com url (a scp-style host:path is not one either)"));
}

TEST(ParseGithubUrl, QuotesAtMost200CharactersOfTheAddress) {
  EXPECT_EQ(parse_github_url("https://gitlab.com/" + std::string(300, 'a')).error(),
            "'https://gitlab.com/" + std::string(181, 'a') +
                "…' is not a public GitHub repo Vellumo clones: it is not an https://github.com url (a scp-style "
                "host:path is not one either) — name it as https://github.com/owner/repo");
}

TEST(CheckRef, AcceptsPlainRefsAndNamesWhatGitRefuses) {
  const struct { std::string input; std::string reason; } cases[] = {
      {std::string(200, 'r'), ""},
      {"feature/x", ""},
      {"-x", "it starts with '-' or '/', which git would read as an option or an absolute path"},
      {"/x", "it starts with '-' or '/', which git would read as an option or an absolute path"},
      {"a\tb", "it carries whitespace or control characters"},
      {"a//b", "it carries '//', which git does not allow in a ref"},
      {"a@{1}", "it carries '@{', which git does not allow in a ref"},
      {"a..b", "it carries '..', which git does not allow in a ref"},
      {"v1.LOCK", "it ends in a way git refuses"},
      {"v1.", "it ends in a way git refuses"},
      {"a/.b", "a part of it is empty or starts with '.'"},
      {"a/", "a part of it is empty or starts with '.'"},
  };
  for (const auto& c : cases) {
    auto ref = check_ref(c.input);
    if (c.reason.empty()) {
      ASSERT_TRUE(ref) << ref.error();
      EXPECT_EQ(**ref, c.input);
    } else {
      ASSERT_FALSE(ref) << c.input;
      EXPECT_EQ(ref.error(), "'" + c.input + "' is not a branch, tag or commit Vellumo fetches: " + c.reason +
                                 " — pass a plain ref like main or v1.2.0");
    }
  }
  EXPECT_EQ(check_ref(std::string(201, 'r')).error(),
            "'" + std::string(200, 'r') + "…' is not a branch, tag or commit Vellumo fetches: it is longer than any ref "
            "git allows — pass a plain ref like main or v1.2.0");
  EXPECT_EQ(check_ref("  ").value(), std::nullopt);
  EXPECT_EQ(check_ref(std::nullopt).value(), std::nullopt);
}

TEST(CheckFolderName, IsOnePlainFolderName) {
  EXPECT_EQ(check_folder_name("  ").value(), "");
  EXPECT_EQ(check_folder_name(" my.work ").value(), "my.work");
  EXPECT_EQ(check_folder_name("a/b").error(), "'a/b' cannot be the workbench folder: it must be one folder name, not a path");
  EXPECT_EQ(check_folder_name("a\\b").error(), "'a\\b' cannot be the workbench folder: it must be one folder name, not a path");
  EXPECT_EQ(check_folder_name(std::string(65, 'w')).error(),
            "'" + std::string(65, 'w') +
                "' cannot be the workbench folder: the workbench folder name is longer than 64 characters, and it must be "
                "one folder name, not a path");
  EXPECT_EQ(check_folder_name("a/" + std::string(300, 'w')).error(),
            "'a/" + std::string(198, 'w') + "…' cannot be the workbench folder: it must be one folder name, not a path");
}

TEST(OriginKey, ReadsGithubRemotesInEveryFormAndNothingElse) {
  const struct { std::string url; std::optional<std::string> key; } cases[] = {
      {"git@github.com:Owner/Repo.git", "owner/repo"},
      {"ssh://git@github.com/Owner/Repo/", "owner/repo"},
      {"ssh://github.com/o/r", "o/r"},
      {"https://github.com/O/R.git", "o/r"},
      {"git@gitlab.com:o/r.git", std::nullopt},
      {"git@github.com:o/r/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_key(c.url), c.key) << c.url;
  EXPECT_FALSE(same_origin("git@gitlab.com:o/r.git", GithubRepo{.owner = "o", .name = "r"}));
  EXPECT_TRUE(same_origin("git@github.com:O/R.git", GithubRepo{.owner = "o", .name = "R"}));
  EXPECT_EQ(repo_key("//Owner/Repo"), "owner/repo");
}

TEST(SameRepoKey, ComparesKeysOrElsePathsThroughLinks) {
  EXPECT_TRUE(same_repo_key("owner/repo", "https://github.com/OWNER/repo.git"));
  EXPECT_FALSE(same_repo_key("owner/repo", "owner/other"));
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_TRUE(same_repo_key((dir / "real").string(), (dir / "link").string()));
  EXPECT_TRUE(same_path(dir / "missing//x", dir / "missing/x"));
  EXPECT_FALSE(same_path(dir / "real", dir / "missing"));
}

}  // namespace
