/*
 * Runs git queries through run_capture under one time limit and one environment, and folds each
 * failure into a plain answer. A failed probe becomes an absent value, while a failed status check
 * becomes "dirty", so callers that refuse on either stay on the cautious side.
 */
#include "surface/repo/git_probe.h"

#include "core/util/text.h"
#include "surface/process/exec.h"

namespace surface::repo {
namespace {

constexpr std::chrono::milliseconds PROBE_TIME = std::chrono::seconds(60);

// A monitor daemon started by a query would outlive it and hold the workbench.
std::vector<std::string> query(const std::vector<std::string>& args) {
  // Git reads -c as configuration only before the subcommand, so the pair goes first: git -c
  // core.fsmonitor=false status --porcelain.
  std::vector<std::string> full = {"-c", "core.fsmonitor=false"};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> git_env() {
  return {{"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "never"}};
}

std::optional<std::string> probe(const std::filesystem::path& git, const std::vector<std::string>& args,
                                 const std::filesystem::path& folder) {
  auto run = process::run_capture(git, query(args), folder, PROBE_TIME, git_env());
  if (!run || !run->ok) return std::nullopt;
  const auto output = core::util::trim(run->stdout_text);
  if (output.empty()) return std::nullopt;
  return std::string(output);
}

bool has_uncommitted_changes(const std::filesystem::path& git, const std::filesystem::path& folder) {
  auto run = process::run_capture(git, query({"status", "--porcelain"}), folder, PROBE_TIME, git_env());
  if (!run || !run->ok) return true;
  return !core::util::trim(run->stdout_text).empty();
}

}  // namespace surface::repo
