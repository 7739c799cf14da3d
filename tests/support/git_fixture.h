// Local git repositories that stand in for GitHub: a wrapper `git` maps
// https://github.com/{owner}/{repo} to fixtures/{owner}/{repo} for clone and fetch only (through
// url.<fixture>.insteadOf), so a clone's origin still reads as the https address and nothing
// leaves the machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class GitFixture {
 public:
  explicit GitFixture(std::filesystem::path root);

  // The wrapper to hand to the code under test; it sits alone in its folder.
  const std::filesystem::path& git() const { return m_wrapper; }
  const std::filesystem::path& fakes() const { return m_fakes; }

  // A repository with one commit holding `files` (name, content pairs); answers its folder.
  std::filesystem::path make_repo(std::string_view owner, std::string_view name,
                                  const std::vector<std::pair<std::string, std::string>>& files);
  // Commits `files` on the current branch (or a new `branch`); answers the new head.
  std::string commit(const std::filesystem::path& repo, const std::vector<std::pair<std::string, std::string>>& files,
                     std::string_view branch = "");
  std::string head(const std::filesystem::path& repo) const;
  // Runs the real git in `folder`; answers its standard output, aborting the test program on failure.
  std::string run(const std::filesystem::path& folder, std::vector<std::string> args) const;

 private:
  std::filesystem::path m_root;
  std::filesystem::path m_fakes;
  std::filesystem::path m_wrapper;
};

}  // namespace test_support
