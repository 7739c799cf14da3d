#include "surface/repo/git_probe.h"

#include "core/util/text.h"
#include "surface/package/exec.h"

namespace surface::package::clone {
namespace {

constexpr std::chrono::milliseconds PROBE_TIME = std::chrono::seconds(60);

}  // namespace

std::optional<std::string> probe(const std::filesystem::path& git, const std::vector<std::string>& args,
                                 const std::filesystem::path& folder) {
  auto run = exec::run_capture(git, args, folder, PROBE_TIME);
  if (!run || !run->ok) return std::nullopt;
  const auto output = util::trim(run->stdout_text);
  if (output.empty()) return std::nullopt;
  return std::string(output);
}

bool has_uncommitted_changes(const std::filesystem::path& git, const std::filesystem::path& folder) {
  auto run = exec::run_capture(git, {"status", "--porcelain"}, folder, PROBE_TIME);
  if (!run || !run->ok) return true;
  return !util::trim(run->stdout_text).empty();
}

}  // namespace surface::package::clone
