/*
 * Runs whole surface builds in a temporary folder against a fake bun, then checks the report, the
 * log and what is left in dist. A build goes through toolchain, install, build and verify in that
 * order and stops at the first step that fails. Such a failure comes back as a report with
 * failed_step set, while a folder that cannot be opened, a program that cannot start or a manifest
 * that cannot be written comes back as an error. The manifest in dist is rewritten last, after the
 * check, so several tests plant an old one there and expect it to survive.
 */
#include "surface/build/build.h"

#include "support/fake_tools.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"
#include "surface/support/bundle_fixture.h"
#include "surface/support/fake_bun.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace build = surface::build;
using build::BuildStep;
using surface_test::fake_bun;
using surface_test::manifest_json;
using surface_test::write_file;

namespace {

// The members are initialized in the order they are declared: the paths need dir, and env needs
// fakes. Moving one above what it is built from would read an object that does not exist yet.
struct BuildTest : ::testing::Test {
  test_support::TempDir dir;
  std::filesystem::path repo = dir / "repo";
  std::filesystem::path log = dir / "logs" / "repo.log";
  std::filesystem::path fakes = dir / "fakes";
  surface::toolchain::ToolEnv env{.path_list = fakes.string(), .temp_dir = dir.path()};

  // Each test starts from a repo that already has a manifest, and those that need another one, or
  // none, overwrite or remove it.
  BuildTest() { write_file(repo / "surface.json", manifest_json("demo", " Demo ")); }

  // A successful result only means that the build could be carried out as far as a report. Whether
  // its steps passed is told by failed_step and by the ok flag of the steps.
  core::Result<build::SurfaceBuildReport> run(const std::optional<std::filesystem::path>& bun) {
    return build::build_surface_with(repo, log, bun, env);
  }
};

TEST_F(BuildTest, RunsFourStepsAndRewritesTheBundleManifestNormalized) {
  // The command and the argument are both padded with spaces to show that they are treated
  // differently: the command is trimmed to "bin/server", while " -v " reaches the written manifest
  // unchanged.
  write_file(repo / "surface.json",
             manifest_json("demo", "Demo", R"(,"backend":{"command":" bin/server ","args":[" -v "]})"));
  // The build task itself has to create dist/bin/server, because the check refuses a bundle that
  // lacks the program its manifest declares. That program is one of the 3 files counted below.
  const auto bun = fake_bun(fakes, std::string(surface_test::COPY_TO_DIST) +
                                       " && /bin/mkdir -p dist/bin && printf x > dist/bin/server");
  // The build is started through a link to the repo, and the report and the log must still name
  // the real folder.
  std::filesystem::create_directory_symlink(repo, dir / "through-link");
  auto report = build::build_surface_with(dir / "through-link", log, bun, env);
  ASSERT_TRUE(report) << report.error().text();

  EXPECT_EQ(report->folder, repo);
  EXPECT_EQ(report->bundle_root, repo / "dist");
  EXPECT_FALSE(report->failed_step);
  ASSERT_EQ(report->steps.size(), 4u);
  const BuildStep order[] = {BuildStep::Toolchain, BuildStep::Install, BuildStep::Build, BuildStep::Verify};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report->steps[i].first, order[i]);
    EXPECT_TRUE(report->steps[i].second.ok) << report->steps[i].second.detail;
  }
  EXPECT_EQ(report->steps[1].second.detail, "'install the dependencies' finished");
  EXPECT_EQ(report->steps[3].second.detail, "check the bundle it produced: 'demo' is installable (3 files)");
  EXPECT_EQ(report->entries.size(), 3u);
  ASSERT_TRUE(report->manifest);
  EXPECT_EQ(report->manifest->backend->command, "bin/server");

  const std::string written = test_support::read_file(repo / "dist" / "surface.json");
  // The file in dist is the serialized form of the reported manifest, indented by 2 and ended with
  // a newline, and no longer the copy that the build task made.
  EXPECT_EQ(written, surface::manifest::to_pretty_json(*report->manifest, 2) + "\n");
  EXPECT_NE(written.find("\n  \"backend\": {\n    \"command\": \"bin/server\",\n    \"args\": [\n      \" -v \"\n"),
            std::string::npos)
      << written;

  const std::string text = test_support::read_file(log);
  for (const auto* header : {"=== find the toolchain: ", "=== install the dependencies: ", "=== run the build task: "})
    EXPECT_NE(text.find(header), std::string::npos) << header;
  EXPECT_NE(text.find(bun.string() + " install --ignore-scripts (in " + repo.string() + ")"), std::string::npos);
  EXPECT_NE(text.find("built the bundle"), std::string::npos);
}

TEST_F(BuildTest, RefusesAtTheToolchainStepWithoutRunningAnything) {
  // Both the install and the build task would create "ran", so its absence at the end shows that
  // neither of them was started.
  const auto bun = fake_bun(fakes, "touch ran", "touch ran");
  std::filesystem::remove(repo / "surface.json");
  // A folder without a manifest is a failed step in a report, not an error, so the caller still
  // gets a detail text and a log path.
  auto bare = run(bun);
  ASSERT_TRUE(bare) << bare.error().text();
  ASSERT_EQ(bare->steps.size(), 1u);
  EXPECT_EQ(bare->steps[0].first, BuildStep::Toolchain);
  EXPECT_EQ(bare->steps[0].second.detail, "there is no surface.json in this folder, so it is not a surface repo");
  EXPECT_FALSE(bare->steps[0].second.ok);
  // The step names the log it would have used, although the end of this test finds that no such
  // file was created.
  EXPECT_EQ(bare->steps[0].second.log_path, log);
  EXPECT_EQ(bare->failed_step, BuildStep::Toolchain);
  EXPECT_FALSE(bare->manifest);

  write_file(repo / "surface.json", manifest_json("demo"));
  // The manifest is back in place, so the missing bun is now the only reason left to refuse.
  auto no_bun = run(std::nullopt);
  ASSERT_TRUE(no_bun) << no_bun.error().text();
  ASSERT_EQ(no_bun->steps.size(), 1u);
  EXPECT_EQ(no_bun->failed_step, BuildStep::Toolchain);
  // Finding the text at position 0 makes this a prefix test, which leaves the advice after the
  // dash free to change.
  EXPECT_EQ(no_bun->steps[0].second.detail.rfind("no bun was found on this machine (PATH, or VELLUMO_BUN) — ", 0), 0u)
      << no_bun->steps[0].second.detail;

  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(std::filesystem::exists(repo / "ran"));
}

TEST_F(BuildTest, AFailedInstallStopsTheBuildAndLeavesTheBundleAlone) {
  // The word "old" is not a manifest and serves as a marker: it would be gone if the build task or
  // the final rewrite had touched the bundle.
  write_file(repo / "dist" / "surface.json", "old");
  // The first script is the build task and the second is the install. The install writes to stderr
  // and exits with 3, so the test can look for the status in the detail and for the message in the
  // log.
  const auto bun = fake_bun(fakes, "touch ran", "echo no network >&2; exit 3");
  auto report = run(bun);
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_EQ(report->steps.size(), 2u);
  EXPECT_TRUE(report->steps[0].second.ok);
  EXPECT_FALSE(report->steps[1].second.ok);
  EXPECT_EQ(report->steps[1].second.detail, fmt::format("'{} install --ignore-scripts' exited with exit status: 3", bun.string()));
  EXPECT_EQ(report->failed_step, BuildStep::Install);
  EXPECT_FALSE(report->manifest);
  EXPECT_TRUE(report->entries.empty());
  EXPECT_EQ(test_support::read_file(repo / "dist" / "surface.json"), "old");
  EXPECT_FALSE(std::filesystem::exists(repo / "ran"));
  EXPECT_NE(test_support::read_file(log).find("no network"), std::string::npos);
}

TEST_F(BuildTest, StopDuringTheBuildTaskEndsTheBuildThereAndLeavesTheBundleAlone) {
  write_file(repo / "dist" / "surface.json", "old");
  const auto started = dir / "build-started";
  // The script announces that it runs by creating a file and then sleeps for far longer than the
  // test should take, so the step ends because of Stop and not by itself.
  const auto bun = fake_bun(fakes, "touch " + started.string() + "; sleep 60");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Stop is pressed only once the build task has created its file. Pressed earlier, it could land
  // in the install step, and the count of three steps below would not hold.
  std::thread presser([&] {
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop->store(true);
  });
  auto report = build::build_surface_with(repo, log, bun, env, stop);
  presser.join();
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_EQ(report->steps.size(), 3u);
  EXPECT_EQ(report->failed_step, BuildStep::Build);
  // Stop is reported as a failed build step with its own wording, not as an exit status.
  EXPECT_EQ(report->steps[2].second.detail, "'run the build task' was still running when you pressed Stop, so Vellumo stopped it");
  EXPECT_FALSE(report->manifest);
  EXPECT_EQ(test_support::read_file(repo / "dist" / "surface.json"), "old");
  EXPECT_NE(test_support::read_file(log).find("=== you pressed Stop, so Vellumo stopped this step"), std::string::npos);
}

TEST_F(BuildTest, ABundleThatPromisesAMissingProgramFailsTheCheck) {
  write_file(repo / "surface.json", manifest_json("demo", "Demo", R"(,"backend":{"command":"bin/server"})"));
  // The default fake build produces a bundle without bin/server, so install and build pass and the
  // missing program is first noticed by the check.
  auto report = run(fake_bun(fakes));
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_EQ(report->steps.size(), 4u);
  EXPECT_EQ(report->failed_step, BuildStep::Verify);
  EXPECT_EQ(report->steps[3].second.detail,
            "check the bundle it produced: it declares the program 'bin/server' but ships no such file — a surface "
            "that promises a program it does not ship is not installable");
  // The bundle's manifest is only rewritten after the check passed.
  EXPECT_EQ(test_support::read_file(repo / "dist" / "surface.json"), test_support::read_file(repo / "surface.json"));
}

TEST_F(BuildTest, FailsWhenTheFolderOrAProgramCannotBeUsed) {
  auto missing = build::build_surface_with(dir / "nowhere", log, fake_bun(fakes), env);
  // These cases end in an error with no report, unlike a step that ran and failed.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "surface error at " + (dir / "nowhere").string() +
                                        ": the surface folder could not be opened: No such file or directory");

  auto file = build::build_surface_with(repo / "surface.json", log, fake_bun(fakes), env);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text(), "surface error at " + (repo / "surface.json").string() + ": this is not a folder");

  // The path exists but holds an empty file, so the build gets as far as trying to start it. Only
  // the beginning of the error is compared, as the system's own reason follows it.
  write_file(dir / "not-a-program", "");
  auto unstartable = run(dir / "not-a-program");
  ASSERT_FALSE(unstartable);
  EXPECT_EQ(unstartable.error().text().find("surface error at " + repo.string() + ": the toolchain step could not start: "),
            0u)
      << unstartable.error().text();
}

TEST_F(BuildTest, AFloodingStepIsCappedInTheLogAndGoesOn) {
  // The third argument is the install script, which here prints 5,000,000 bytes, more than a step
  // may put in the log.
  auto report = run(fake_bun(fakes, std::string(surface_test::COPY_TO_DIST),
                             "/usr/bin/head -c 5000000 /dev/zero | /usr/bin/tr '\\\\0' x"));
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_EQ(report->steps.size(), 4u);
  // Reaching the cap cuts what is logged but does not fail the step: install is both truncated and
  // ok, and the build goes on to the end. The mark belongs to that one step, so the build step
  // after it is not truncated.
  EXPECT_TRUE(report->steps[1].second.truncated);
  EXPECT_TRUE(report->steps[1].second.ok);
  EXPECT_FALSE(report->steps[2].second.truncated);
  EXPECT_TRUE(report->manifest);
  const auto size = std::filesystem::file_size(log);
  // The log holds at least the full cap, and the 4096 bytes of slack leave room for the headers
  // and the short output of the other steps.
  EXPECT_GT(size, build::STEP_OUTPUT_BYTES - 1);
  EXPECT_LT(size, build::STEP_OUTPUT_BYTES + 4096);
}

TEST_F(BuildTest, FailsWhenTheNormalizedManifestCannotBeWritten) {
  const auto bun = fake_bun(fakes);
  // The first open of dist/surface.json is let through and the next one fails, which places the
  // fault at the rewrite after the check has passed.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::open>(EROFS, {.skip = 1, .path_has = "dist/surface.json"});
  auto report = run(bun);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), "surface error at " + repo.string() +
                                       ": the normalized manifest could not be written: Read-only file system");
  // Shows that the injected fault was really hit, so the error above comes from it and not from
  // something else.
  EXPECT_EQ(fault.failed(), 1);
}

TEST(BuildLogPath, LiesUnderTheDataDirectorysSurfaceBuilds) {
  EXPECT_EQ(build::build_log_path("/data", "my-surface"), std::filesystem::path("/data/logs/surface-builds/my-surface.log"));
}

}  // namespace
