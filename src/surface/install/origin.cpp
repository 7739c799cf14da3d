/*
 * Finds a bundle's origin by climbing to the nearest folder with a ".git" entry and questioning
 * git there. A missing program, remote or usable key yields a local origin, never an error.
 */
#include "surface/install/origin.h"

#include "surface/install/file_tree.h"
#include "surface/process/exec.h"
#include "surface/repo/address.h"
#include "surface/repo/git_probe.h"

#include <cstdlib>

namespace surface::install {
namespace {

constexpr int MAX_PARENTS = 4;

std::optional<std::filesystem::path> find_git() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  return process::find_program_in("git", path);
}

}  // namespace

Origin origin_from_repo(const std::filesystem::path& root) {
  const auto git = find_git();
  if (!git) return Origin::local(root);
  const auto remote = repo::probe(*git, {"remote", "get-url", "origin"}, root);
  if (!remote) return Origin::local(root);
  auto key = repo::origin_key(*remote);
  if (!key) return Origin::local(root);
  // A failed probe here leaves the commit empty and the origin still git.
  auto commit = repo::probe(*git, {"rev-parse", "HEAD"}, root);
  const bool dirty = repo::has_uncommitted_changes(*git, root);
  return Origin::git(std::move(*key), root, std::move(commit), dirty);
}

Origin detect_origin(const std::filesystem::path& folder) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(folder, error);
  if (error) resolved = folder;
  auto candidate = resolved;
  // Level 0 is the folder itself, so five are tested: from /a/b/c/d/e/f the last one is /a/b.
  for (int level = 0; level <= MAX_PARENTS; ++level) {
    if (files::exists(candidate / ".git")) return origin_from_repo(candidate);
    // The file-system root is its own parent.
    if (!candidate.has_parent_path() || candidate.parent_path() == candidate) break;
    candidate = candidate.parent_path();
  }
  return Origin::local(folder);
}

}  // namespace surface::install
