/*
 * Runs bun three times in a surface folder and then inspects the "dist" folder that should have
 * come of it. build_surface_with drives everything: it fixes the canonical folder, refuses early
 * when surface.json or bun is absent, goes through the program steps in order and stops at the
 * first one that record finds not ok. The SurfaceBuildReport carries the state along, and its
 * manifest and entries are filled in last, once the normalized manifest is back on disk. A step
 * that went wrong is told inside the report; the error side is for a folder, a program start or a
 * manifest write that failed.
 */
#include "surface/build/build.h"

#include "core/os/fd.h"
#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "surface/install/package_rules.h"
#include "surface/toolchain/toolchain.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace surface::build {

namespace {

// One run of bun: args follow the program path and timeout bounds this step alone. Verify has no
// entry because it runs no program.
struct ProgramStep {
  BuildStep step;
  std::vector<std::string> args;
  std::chrono::seconds timeout;
};

// The order matters: the build task relies on what install put in place, and "--version" shows
// within 60 seconds that bun starts at all, before steps that may take 15 and 30 minutes. With
// "--ignore-scripts" lifecycle scripts do not run during the install.
const std::array<ProgramStep, 3>& program_steps() {
  static const std::array<ProgramStep, 3> steps = {{
      {BuildStep::Toolchain, {"--version"}, std::chrono::seconds(60)},
      {BuildStep::Install, {"install", "--ignore-scripts"}, std::chrono::seconds(900)},
      {BuildStep::Build, {"run", "build"}, std::chrono::seconds(1800)},
  }};
  return steps;
}

// Follows links, so a link to an entry of the wanted type counts too. A failed stat is plain
// false: a missing path and an unreachable one look the same here.
bool stat_is(const std::filesystem::path& path, mode_t type) {
  struct stat info {};
  return core::os::os().stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

// The bun note as the toolchain view words it, for the bun the caller found (none here).
std::string missing_bun_note(const std::optional<std::filesystem::path>& bun, const toolchain::ToolEnv& env) {
  auto report = toolchain::ToolchainReport::detect_with(toolchain::BUILD_OS, env);
  // Detection looks for the tools by itself, so its Bun entry is overwritten with the caller's
  // answer; otherwise the note could speak of a bun that this build was not given.
  for (auto& status : report.tools)
    if (status.tool == toolchain::Tool::Bun) status.path = bun;
  return report.missing_note(toolchain::Tool::Bun);
}

// One write may take fewer bytes than offered, so the part taken is cut from the front until
// nothing is left: if 4 of 10 bytes went out, the next round offers the other 6. Empty text
// succeeds without a write.
std::expected<void, std::string> write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = core::os::os().write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal came before any byte was taken, so the same text is offered again.
      if (errno == EINTR) continue;
      return std::unexpected(core::os::error_text(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::string_view step_word(BuildStep step) {
  switch (step) {
    case BuildStep::Toolchain: return "toolchain";
    case BuildStep::Install: return "install";
    case BuildStep::Build: return "build";
    case BuildStep::Verify: return "verify";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new step lacks its case.
  return "verify";
}

std::string_view step_label(BuildStep step) {
  switch (step) {
    case BuildStep::Toolchain: return "find the toolchain";
    case BuildStep::Install: return "install the dependencies";
    case BuildStep::Build: return "run the build task";
    case BuildStep::Verify: return "check the bundle it produced";
  }
  return "check the bundle it produced";
}

std::filesystem::path build_log_path(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "logs" / "surface-builds" / fmt::format("{}.log", id);
}

bool record(SurfaceBuildReport& report, BuildStep step, process::StepRun run) {
  // Copied first, because the next line moves run into the report and it must not be read after
  // that.
  const bool ok = run.ok;
  report.steps.emplace_back(step, std::move(run));
  if (!ok) report.failed_step = step;
  return ok;
}

void refuse_before_running(SurfaceBuildReport& report, std::string refusal) {
  record(report, BuildStep::Toolchain,
         process::StepRun{.detail = std::move(refusal), .log_path = report.log_path, .ok = false, .truncated = false});
}

// Normalizing comes before the program check, so the names checked are those of the manifest that
// is later written back to the bundle.
std::expected<Installable, std::string> read_installable(const std::filesystem::path& bundle_root) {
  auto bundle = install::bundle::read_bundle_with(bundle_root, install::bundle::MAX_FILES, install::bundle::MAX_BYTES);
  if (!bundle) return std::unexpected(bundle.error().text());
  Installable installable{.manifest = install::normalized_manifest(bundle_root, bundle->manifest),
                          .entries = std::move(bundle->files)};
  for (const auto& declared : install::declared_programs(installable.manifest)) {
    const std::string program(core::util::trim(declared));
    // A declaration of blanks trims to nothing, and joined to the root it would name the bundle
    // folder itself, which is no regular file and would refuse the whole bundle.
    if (program.empty()) continue;
    if (!stat_is(bundle_root / program, S_IFREG))
      return std::unexpected(fmt::format("it declares the program '{}' but ships no such file — a surface that "
                                         "promises a program it does not ship is not installable",
                                         program));
  }
  return installable;
}

// installable is set exactly when run.ok is true. build_surface_with relies on that pairing when
// it dereferences installable after record returned true.
BundleCheck inspect_bundle(const std::filesystem::path& bundle_root, const std::filesystem::path& log_path) {
  auto installable = read_installable(bundle_root);
  BundleCheck check{.run = {.log_path = log_path, .ok = installable.has_value(), .truncated = false}};
  if (!installable) {
    check.run.detail = fmt::format("{}: {}", step_label(BuildStep::Verify), installable.error());
    return check;
  }
  check.run.detail = fmt::format("{}: '{}' is installable ({} files)", step_label(BuildStep::Verify),
                                 core::util::trim(installable->manifest.id), installable->entries.size());
  // Moved last, since the detail above still reads the manifest's id and the number of entries.
  check.installable = std::move(*installable);
  return check;
}

std::expected<void, std::string> persist_normalized(const std::filesystem::path& bundle_root,
                                                    const manifest::SurfaceManifest& manifest) {
  const std::string text = manifest::to_pretty_json(manifest, 2) + "\n";
  // A link planted in dist after the check must not turn this write into one elsewhere.
  core::os::Fd file(core::os::os().open((bundle_root / "surface.json").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  // With O_NOFOLLOW a link at the final name makes open fail, so it ends here as an error text.
  if (!file.is_open()) return std::unexpected(core::os::error_text(errno));
  return write_whole(file.get(), text);
}

core::Result<SurfaceBuildReport> build_surface_with(const std::filesystem::path& folder,
                                                    const std::filesystem::path& log_path,
                                                    const std::optional<std::filesystem::path>& bun,
                                                    const toolchain::ToolEnv& env, const process::StopFlag& stop) {
  std::error_code error;
  // canonical needs the folder to exist and resolves links and "..", so the report's paths and the
  // folder handed to each step start from one settled spelling.
  const auto canonical = std::filesystem::canonical(folder, error);
  if (error)
    return std::unexpected(
        core::CoreError::surface(folder, fmt::format("the surface folder could not be opened: {}", error.message())));
  if (!stat_is(canonical, S_IFDIR)) return std::unexpected(core::CoreError::surface(canonical, "this is not a folder"));

  SurfaceBuildReport report{.folder = canonical, .bundle_root = canonical / "dist", .log_path = log_path};
  // Comes before the bun check, so a folder that is no surface repo is told so even on a machine
  // without bun.
  if (!stat_is(canonical / "surface.json", S_IFREG)) {
    refuse_before_running(report, "there is no surface.json in this folder, so it is not a surface repo");
    return report;
  }
  if (!bun) {
    refuse_before_running(report, missing_bun_note(bun, env));
    return report;
  }
  for (const auto& step : program_steps()) {
    auto run = process::run_step(step_label(step.step), *bun, step.args, canonical, log_path,
                              {.max_output_bytes = STEP_OUTPUT_BYTES, .timeout = step.timeout, .stop = stop.get()});
    // The steps recorded so far are dropped with the local report here. A program that did start
    // and then failed comes back as a StepRun with ok false and goes through record instead.
    if (!run)
      return std::unexpected(core::CoreError::surface(
          canonical, fmt::format("the {} step could not start: {}", step_word(step.step), run.error())));
    if (!record(report, step.step, std::move(*run))) return report;
  }
  auto check = inspect_bundle(report.bundle_root, log_path);
  // Only check.run is moved away; check.installable stays whole for the lines below.
  if (!record(report, BuildStep::Verify, std::move(check.run))) return report;
  // Written before the report is filled in, so a report that holds a manifest means the same
  // manifest was written to dist/surface.json.
  auto written = persist_normalized(report.bundle_root, check.installable->manifest);
  if (!written)
    return std::unexpected(core::CoreError::surface(
        canonical, fmt::format("the normalized manifest could not be written: {}", written.error())));
  report.manifest = std::move(check.installable->manifest);
  report.entries = std::move(check.installable->entries);
  return report;
}

}  // namespace surface::build
