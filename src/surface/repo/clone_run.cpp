// The clone's decisions, from what the workbench folder holds:
//   missing or empty      -> clone (a commit: full clone, then a detached checkout)
//   occupied              -> refuse: it is someone's work
//   clone, same origin    -> fetch (never --depth: a shallow fetch can cut the history a
//                            fast-forward needs), then fast-forward; refused when dirty
//   clone, other origin   -> refuse
#include "surface/repo/clone_run.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "surface/files/folders.h"
#include "surface/toolchain/toolchain.h"
#include "surface/repo/workbench.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <variant>

namespace surface::repo::run {

namespace {

// 900 seconds is fifteen minutes for each step, against the 60 seconds a probe gets, because clone
// and fetch move a repo over the network.
constexpr process::StepLimits GIT_LIMITS{4'194'304, std::chrono::seconds(900)};

std::string web_address(const GithubRepo& repo) { return fmt::format("{}{}/{}", GITHUB_WEB_ROOT, repo.owner, repo.name); }

// The separator depends on whether text is still empty, so {"a", "b"} gives "a, b". An empty list
// still yields a word, which keeps the refusal sentence readable.
std::string joined_names(const std::vector<std::string>& names) {
  if (names.empty()) return "something";
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Holds references only, so it must not outlive the locals of clone_into, whose report it appends
// to. Each call is one git step, run with the shared limits and git_env.
struct GitRunner {
  const std::filesystem::path& git;
  const std::filesystem::path& log_path;
  const std::filesystem::path& workbench;
  CloneReport& report;

  core::Result<void> operator()(std::string_view label, const std::vector<std::string>& args,
                                const std::filesystem::path& folder) {
    auto ran = process::run_step(label, git, args, folder, log_path, GIT_LIMITS, git_env());
    if (!ran) return std::unexpected(core::CoreError::surface(workbench, fmt::format("the {} step could not start: {}", label, ran.error())));
    // Recorded before the result is judged, so report.steps keeps the order in which the steps
    // ran; a step that could not start has no StepRun to add.
    report.steps.push_back(*ran);
    if (!ran->ok) return std::unexpected(core::CoreError::surface(workbench, fmt::format("{} failed: {}", label, ran->detail)));
    return {};
  }
};

// Git creates the target folder itself, so the clone step runs from the parent, which has to exist
// first. The checkout then runs inside the new clone.
core::Result<void> fresh_clone(GitRunner& run_git, const GithubRepo& repo, const std::optional<std::string>& ref,
                               const std::filesystem::path& folder) {
  const auto parent = folder.has_parent_path() ? folder.parent_path() : folder;
  if (auto made = files::create_folders(parent); !made) {
    return std::unexpected(core::CoreError::surface(parent, "the workbench folder could not be created: " + made.error()));
  }
  if (auto cloned = run_git("clone the surface repo", clone_arguments(repo, ref, folder), parent); !cloned) return cloned;
  // A commit was left out of the clone's arguments, so the clone stands on the default branch
  // until this moves it, detached, to the commit.
  if (ref && is_commit_ref(*ref)) return run_git("check out the commit", {"checkout", "--detach", *ref}, folder);
  return {};
}

// The order matters: both refusals come before the fetch, and the old head is read before a
// checkout or merge can move it.
core::Result<void> update(GitRunner& run_git, const std::filesystem::path& git, const GithubRepo& repo,
                          const std::optional<std::string>& ref, const std::filesystem::path& folder,
                          CloneReport& report) {
  const auto refuse = [&](std::string message) { return std::unexpected(core::CoreError::surface(folder, std::move(message))); };
  const auto origin = probe(git, {"remote", "get-url", "origin"}, folder);
  // clone_into has already refused an unreadable origin, but this is the only place where the
  // origin is compared with the requested repo. The message masks the address because a configured
  // origin can carry credentials.
  if (!origin || !same_origin(*origin, repo)) {
    return refuse(fmt::format("this workbench is not a clone of {}/{} (its origin is {}) — Vellumo only updates a "
                              "folder it cloned from the same repo, so nothing was fetched and nothing was changed",
                              repo.owner, repo.name, origin ? core::util::masked_address(*origin) : "unreadable"));
  }
  // A status query that fails also counts as dirty, so an unknown state is refused as well.
  if (has_uncommitted_changes(git, folder)) {
    return refuse("this workbench has uncommitted changes, so Vellumo will not fetch over them — commit them, stash "
                  "them, or clone under another folder name; nothing was changed");
  }
  // clone_into compares this with the head after the update. When it cannot be read, the run is
  // reported as Updated.
  report.previous_head = probe(git, {"rev-parse", "HEAD"}, folder);
  if (auto fetched = run_git("fetch the latest commits", fetch_arguments(ref), folder); !fetched) return fetched;
  if (ref && is_commit_ref(*ref)) return run_git("check out the commit", {"checkout", "--detach", *ref}, folder);
  // FETCH_HEAD is what the step above has just written. With --ff-only, local commits that have
  // diverged make the step fail instead of producing a merge commit.
  return run_git("fast-forward the workbench", {"merge", "--ff-only", "FETCH_HEAD"}, folder);
}

}  // namespace

std::string_view action_word(CloneAction action) {
  switch (action) {
    case CloneAction::Cloned: return "cloned";
    case CloneAction::Updated: return "updated";
    case CloneAction::UpToDate: return "up-to-date";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, a compiler can
  // still warn about an action that lacks a word.
  return "";
}

std::expected<std::filesystem::path, std::string> workbench_root(const std::optional<std::filesystem::path>& home) {
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so a HOME that
  // names no folder ends in the same message as an unset one. The path is only computed here;
  // fresh_clone creates it.
  if (home && !home->empty() && std::filesystem::is_directory(*home, error)) return *home / "vellumo-surfaces";
  return std::unexpected(std::string(
      "no HOME directory is set, so there is nowhere to create a surface bundle — pass dir instead"));
}

// The test looks at the form alone: "deadbee" counts as a commit even if a branch has that name,
// while "abc123" (six characters) and "v1.2.0" count as a branch or tag.
bool is_commit_ref(std::string_view ref) {
  if (ref.size() < 7 || ref.size() > 64) return false;
  // The cast is needed because isxdigit is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  return std::ranges::all_of(ref, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> clone_arguments(const GithubRepo& repo, const std::optional<std::string>& ref,
                                         const std::filesystem::path& folder) {
  std::vector<std::string> args = {"clone"};
  // Ref "main" gives clone --depth 1 --branch main, then the address and folder. A commit gets the
  // full history, since a depth of 1 would hold only the branch tip and the later checkout could
  // miss it.
  if (!ref || !is_commit_ref(*ref)) {
    args.insert(args.end(), {"--depth", "1"});
    if (ref) args.insert(args.end(), {"--branch", *ref});
  }
  args.push_back(web_address(repo));
  args.push_back(files::path_text(folder));
  return args;
}

std::vector<std::string> fetch_arguments(const std::optional<std::string>& ref) {
  std::vector<std::string> args = {"fetch", "origin"};
  // "main" gives fetch origin main. A commit is not passed, because a remote does not resolve an
  // abbreviated hash; the plain fetch brings the branches and update checks the commit out
  // afterwards.
  if (ref && !is_commit_ref(*ref)) args.push_back(*ref);
  return args;
}

core::Result<CloneReport> clone_surface_with(std::string_view url, std::optional<std::string_view> ref,
                                             std::optional<std::string_view> folder_name,
                                             const std::filesystem::path& log_path,
                                             const std::optional<std::filesystem::path>& git, const toolchain::ToolEnv& env) {
  // A refusal names the address it was given, never a secret in it.
  const std::string shown = core::util::masked_address(core::util::trim(url));
  auto repo = parse_github_url(url);
  if (!repo) return std::unexpected(core::CoreError::surface(shown, repo.error()));
  auto checked_ref = check_ref(ref);
  if (!checked_ref) return std::unexpected(core::CoreError::surface(web_address(*repo), checked_ref.error()));
  auto name = check_folder_name(folder_name.value_or(""));
  if (!name) return std::unexpected(core::CoreError::surface(shown, name.error()));
  auto root = workbench_root(env.home);
  if (!root) return std::unexpected(core::CoreError::surface(shown, root.error()));
  // An absent folder name was checked as "", and an empty result falls back to the repo's name.
  return clone_into(*root, *repo, *checked_ref, name->empty() ? repo->name : *name, log_path, git, env);
}

// Inspects the folder first and settles the refusals that need no git run, then picks update or
// fresh_clone and compares heads to name the action.
core::Result<CloneReport> clone_into(const std::filesystem::path& root, const GithubRepo& repo,
                                     const std::optional<std::string>& ref, std::string_view folder_name,
                                     const std::filesystem::path& log_path,
                                     const std::optional<std::filesystem::path>& git, const toolchain::ToolEnv& env) {
  CloneReport report{.repo = repo, .ref = ref, .folder = root / folder_name, .log_path = log_path};
  const auto& folder = report.folder;
  const auto refuse = [&](std::string message) { return std::unexpected(core::CoreError::surface(folder, std::move(message))); };
  const WorkbenchState state = inspect_workbench(folder, git);
  if (const auto* occupied = std::get_if<WorkbenchOccupied>(&state)) {
    return refuse(fmt::format("the folder {} already holds your work ({}), so Vellumo will not clone over it — move "
                              "it aside, or clone under another folder name with --name; nothing was changed",
                              files::path_text(folder), joined_names(occupied->names)));
  }
  // Null here means the folder is missing or empty, the two states that lead to a fresh clone.
  const auto* clone = std::get_if<WorkbenchClone>(&state);
  // inspect_workbench also leaves origin unset when there is no git, so an existing clone without
  // git is refused here and the check below is met only by a missing or empty folder.
  if (clone && !clone->origin) {
    return refuse(fmt::format("{} is a git repo whose origin Vellumo cannot read (git is missing, or the repo is "
                              "broken), so it cannot tell whether this is the same repo — nothing was fetched and "
                              "nothing was changed",
                              files::path_text(folder)));
  }
  if (!git) {
    return refuse(toolchain::ToolchainReport::detect_with(toolchain::BUILD_OS, env).missing_note(toolchain::Tool::Git));
  }
  GitRunner run_git{*git, log_path, folder, report};
  auto done = clone ? update(run_git, *git, repo, ref, folder, report) : fresh_clone(run_git, repo, ref, folder);
  if (!done) return core::util::propagate(done);
  report.head = probe(*git, {"rev-parse", "HEAD"}, folder);
  // Equal heads before and after mean UpToDate; if either head is absent they cannot be compared,
  // and the result is Updated.
  if (!clone) report.action = CloneAction::Cloned;
  else if (report.previous_head && report.head && *report.previous_head == *report.head) report.action = CloneAction::UpToDate;
  else report.action = CloneAction::Updated;
  return report;
}

}  // namespace surface::repo::run
