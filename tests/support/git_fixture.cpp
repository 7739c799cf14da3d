/*
 * Builds local repositories with the real git, plus a shell wrapper that redirects GitHub
 * addresses to them. make_repo initialises a folder and leaves the rest to commit, which writes,
 * stages and commits the files and returns the id from head. These steps all go through run, which
 * bypasses the wrapper and aborts on a non-zero exit.
 */
#include "support/git_fixture.h"

#include "support/fake_tools.h"
#include "support/run_program.h"

#include <cstdlib>
#include <iostream>

namespace test_support {

namespace {
// The real git, never from PATH: tests run with a PATH that holds only fakes.
constexpr const char* REAL_GIT = "/usr/bin/git";
}  // namespace

// m_fakes is built from m_root because root has already been moved from; this needs m_root to stay
// declared first.
GitFixture::GitFixture(std::filesystem::path root) : m_root(std::move(root)), m_fakes(m_root / "git-fakes") {
  std::filesystem::create_directories(m_root / "fixtures");
  const std::string rewrite = "url.file://" + (m_root / "fixtures").string() + "/.insteadOf=https://github.com/";
  // `remote get-url` expands insteadOf, so it alone runs without the rewrite.
  m_wrapper = write_script(m_fakes, "git",
                           "for a; do [ \"$a\" = get-url ] && exec " + std::string(REAL_GIT) + " \"$@\"; done\n"
                           "exec " + std::string(REAL_GIT) + " -c '" + rewrite + "' \"$@\"");
}

std::string GitFixture::run(const std::filesystem::path& folder, std::vector<std::string> args) const {
  // Git accepts -c only before the subcommand, hence the insert at the front.
  args.insert(args.begin(), {"-c", "user.name=Fixture", "-c", "user.email=fixture@example.invalid", "-c",
                             "init.defaultBranch=main", "-c", "protocol.file.allow=always"});
  ProgramOptions options;
  options.cwd = folder;
  const auto result = run_program(REAL_GIT, args, options);
  if (result.exit_code != 0) {
    std::cerr << "fixture git failed: " << result.err << "\n";
    std::abort();
  }
  return result.out;
}

std::filesystem::path GitFixture::make_repo(std::string_view owner, std::string_view name,
                                            const std::vector<std::pair<std::string, std::string>>& files) {
  const auto repo = m_root / "fixtures" / owner / name;
  std::filesystem::create_directories(repo);
  run(repo, {"init", "-q"});
  commit(repo, files);
  return repo;
}

std::string GitFixture::commit(const std::filesystem::path& repo,
                               const std::vector<std::pair<std::string, std::string>>& files, std::string_view branch) {
  // checkout -b fails on an existing branch, which aborts the program.
  if (!branch.empty()) run(repo, {"checkout", "-q", "-b", std::string(branch)});
  for (const auto& [file, content] : files) write_file(repo / file, content);
  run(repo, {"add", "-A"});
  // --allow-empty lets a commit with unchanged files succeed.
  run(repo, {"commit", "-q", "--allow-empty", "-m", "change"});
  return head(repo);
}

std::string GitFixture::head(const std::filesystem::path& repo) const {
  std::string out = run(repo, {"rev-parse", "HEAD"});
  while (!out.empty() && (out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace test_support
