/*
 * Checks how git, bun and cargo are found and installed, with shell scripts in a temporary folder
 * standing in for the programs. The operating system, search path, temporary folder and home are
 * passed in, so results do not depend on what the machine has installed. A fake notes its
 * arguments in a file; an install call looks up the programs on the given path, runs the steps,
 * writes a log under the data folder and returns a result. The tests then compare that result with
 * the notes and the log. Fakes have to be in place before the call that looks for them.
 */
#include "surface/toolchain/toolchain.h"
#include "surface/toolchain/toolchain_install.h"

#include "core/json/view_json.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace toolchain = surface::toolchain;
namespace install = surface::toolchain;
using install::Elevation;
using test_support::read_file;
using test_support::write_script;
using toolchain::Os;
using toolchain::Tool;

namespace {

struct ToolchainTest : ::testing::Test {
  test_support::TempDir dir;
  // Members are initialised in the order they are declared, so dir must stay above the paths built
  // from it, and fakes above env.
  std::filesystem::path fakes = dir / "fakes";
  std::filesystem::path data = dir / "data";
  // The search path holds the fakes folder alone, so a program without a fake counts as missing
  // even if the machine has it.
  surface::toolchain::ToolEnv env{.path_list = fakes.string(), .temp_dir = dir / "tmp"};

  // The bun install makes its private folder inside this one, so it has to exist beforehand.
  ToolchainTest() { std::filesystem::create_directories(dir / "tmp"); }

  // A fake that records its arguments in {name}.args and then runs `body`.
  void fake(std::string_view name, std::string_view body = "exit 0") {
    // The arguments are written before the body runs, so a fake that exits with 1 still leaves its
    // line. Appending gives one line per run. The record lies in dir, beside the fakes folder, and
    // so stays off the search path.
    write_script(fakes, name, "echo \"$@\" >> " + (dir / name).string() + ".args\n" + std::string(body));
  }
  // Tests read an empty result as proof that the fake never ran, since the record appears with its
  // first run.
  std::string args_of(std::string_view name) { return read_file(dir / (std::string(name) + ".args")); }
};

TEST_F(ToolchainTest, FindsToolsOnPathWithTheBunOverrideFirst) {
  std::filesystem::create_directories(dir / "a" / "git");  // a folder is passed over
  write_script(dir / "b", "git", "exit 0");
  write_script(dir / "b", "bun", "exit 0");
  write_script(dir / "override", "my-bun", "exit 0");
  const std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  EXPECT_EQ(toolchain::find_tool_with(Tool::Git, path, std::nullopt), dir / "b" / "git");
  // The override wins only when it names an existing file. A missing file ("gone") or a folder
  // falls back to the search path, which gives the bun in "b".
  EXPECT_EQ(toolchain::find_tool_with(Tool::Bun, path, dir / "override" / "my-bun"), dir / "override" / "my-bun");
  EXPECT_EQ(toolchain::find_tool_with(Tool::Bun, path, dir / "override" / "gone"), dir / "b" / "bun");
  EXPECT_EQ(toolchain::find_tool_with(Tool::Bun, path, dir / "override"), dir / "b" / "bun");
  EXPECT_EQ(toolchain::find_tool_with(Tool::Cargo, path, std::nullopt), std::nullopt);
  EXPECT_EQ(toolchain::find_tool_with(Tool::Git, std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(ToolchainTest, WithoutPathEveryToolIsMissingInToolOrder) {
  // Naming only temp_dir leaves the search path unset, which makes every tool missing whatever the
  // machine has.
  const auto view = install::detect_view_with(Os::Linux, {.temp_dir = "/tmp"});
  EXPECT_EQ(view.os, "linux");
  EXPECT_FALSE(view.ready);
  EXPECT_EQ(view.missing, (std::vector<std::string>{"git", "bun", "cargo"}));
  const auto json = core::json::to_ordered(view);
  // Comparing the dumped text fixes the order of the keys as well as their values, and shows that
  // a missing path is written as null instead of being left out.
  EXPECT_EQ(json["tools"][0].dump(),
            R"({"tool":"git","ready":false,"path":null,"purpose":"cloning a surface from a repo needs git.",)"
            R"("install_command":"sudo apt-get install -y git","needs_elevation":true,"note":"This is the )"
            R"(Debian/Ubuntu package manager: it asks for your administrator password, so Vellumo only runs it )"
            R"(after you say so."})");
}

TEST_F(ToolchainTest, CopyTextsAndNotesAreTheFixedOnes) {
  // The copy text joins the steps with " && ", so pasting it into a shell also stops at the first
  // failure.
  EXPECT_EQ(toolchain::install_command(Tool::Cargo, Os::MacOs, "/tmp").copy_text(),
            "brew install rustup-init && rustup-init -y --profile minimal");
  EXPECT_EQ(toolchain::install_command(Tool::Bun, Os::Linux, "/tmp").copy_text(),
            "curl --proto =https -fsSL -o /tmp/vellumo-bun-install-linux.sh https://bun.sh/install && bash "
            "/tmp/vellumo-bun-install-linux.sh");
  // The view shows the private folder each run makes, not a fixed name in the shared temp folder.
  const std::string script = (dir / "tmp" / "vellumo-bun-install-XXXXXX" / "vellumo-bun-install-linux.sh").string();
  // Index 1 is bun, following the order git, bun, cargo. The X's appear literally because
  // detection only describes the command and makes no folder.
  EXPECT_EQ(toolchain::ToolchainReport::detect_with(Os::Linux, env).tools[1].install.copy_text(),
            "curl --proto =https -fsSL -o " + script + " https://bun.sh/install && bash " + script);
  EXPECT_EQ(toolchain::install_command(Tool::Git, Os::Windows, "/tmp").copy_text(),
            "winget install --id Git.Git -e --source winget");
  for (Tool tool : toolchain::TOOLS) {
    for (Os os : {Os::MacOs, Os::Linux, Os::Windows}) {
      const auto command = toolchain::install_command(tool, os, "/tmp");
      // Of the nine pairs only git and cargo on Linux need elevation, as they go through sudo
      // apt-get; bun's downloaded script runs without it.
      EXPECT_EQ(command.needs_elevation, os == Os::Linux && tool != Tool::Bun);
      EXPECT_FALSE(command.steps.empty());
    }
  }

  const auto mac = toolchain::ToolchainReport::detect_with(Os::MacOs, {});
  EXPECT_EQ(mac.missing_note(Tool::Bun),
            "no bun was found on this machine (PATH, or VELLUMO_BUN) — a surface repo builds with bun, and nothing can "
            "be built without it. Vellumo can install it on macos with `brew install oven-sh/bun/bun`.");
  const auto linux = toolchain::ToolchainReport::detect_with(Os::Linux, {});
  EXPECT_EQ(linux.missing_note(Tool::Cargo),
            "no cargo was found on this machine (PATH) — a surface that ships a Rust backend builds that backend with "
            "cargo. Vellumo can install it on linux with `sudo apt-get install -y cargo`, which asks for your "
            "administrator password, so it only runs that after you approve it.");
  // With a fake in place the same call no longer explains an install but says where the tool was
  // found.
  fake("git");
  EXPECT_EQ(toolchain::ToolchainReport::detect_with(Os::Linux, env).missing_note(Tool::Git),
            "git is ready at " + (fakes / "git").string());
  EXPECT_EQ(toolchain::toolchain_log_path("/data", Tool::Cargo), std::filesystem::path("/data/logs/toolchain/cargo.log"));
}

TEST_F(ToolchainTest, ToolNamesAreTrimmedButNotFolded) {
  // Case matters, so "Git" is refused, while " git " below is accepted because outer blanks are
  // trimmed.
  EXPECT_EQ(install::install_view_with("Git", Elevation::Allowed, Os::Linux, data, env).error(),
            "Vellumo installs only git, bun, cargo — 'Git' is not one of them, and nothing was run");
  // Only sudo needs a fake: it is the program of the step, and apt-get is just its first argument.
  fake("sudo");
  auto run = install::install_view_with(" git ", Elevation::Allowed, Os::Linux, data, env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(args_of("sudo"), "apt-get install -y git\n");
}

TEST_F(ToolchainTest, AnElevatedCommandRunsOnlyWithApproval) {
  // Having sudo available shows that the refusal comes from the missing approval and not from a
  // missing program.
  fake("sudo");
  auto refused = install::install_view_with("cargo", Elevation::NotAllowed, Os::Linux, data, env);
  EXPECT_EQ(refused.error(),
            "surface error at " + data.string() +
                ": installing cargo on linux needs your administrator password, so Vellumo will not run it silently — "
                "run this yourself: sudo apt-get install -y cargo (or approve elevation, and Vellumo runs exactly that "
                "command for you)");
  EXPECT_EQ(args_of("sudo"), "");
}

TEST_F(ToolchainTest, AFailedFirstStepStopsTheRun) {
  fake("brew", "echo no formula; exit 1");
  // This fake exists so that its empty record can only mean the second step was never started.
  fake("rustup-init");
  auto run = install::install_view_with("cargo", Elevation::NotAllowed, Os::MacOs, data, env);
  // A step that fails still gives a result, with ok set to false. The error side is for installs
  // that never start, such as one without approval.
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->ok);
  EXPECT_FALSE(run->ready_after);
  // Steps are counted from zero, and the list below holds only those that were started, here one
  // of two.
  EXPECT_EQ(run->failed_step, 0u);
  ASSERT_EQ(run->steps.size(), 1u);
  EXPECT_EQ(run->steps[0].step, run->steps[0].detail);
  EXPECT_EQ(run->steps[0].detail, "'" + (fakes / "brew").string() + " install rustup-init' exited with exit status: 1");
  EXPECT_EQ(args_of("rustup-init"), "");
  EXPECT_EQ(run->log_path, (data / "logs" / "toolchain" / "cargo.log").string());
  EXPECT_NE(read_file(data / "logs" / "toolchain" / "cargo.log").find("=== install cargo (macos): "), std::string::npos);
}

TEST_F(ToolchainTest, SuccessReportsWhetherTheToolIsFoundAfterwards) {
  // This brew succeeds without creating a git. That separates the two answers: ok says the steps
  // ran through, ready_after says the tool can be found now.
  fake("brew");
  auto outside = install::install_view_with("git", Elevation::NotAllowed, Os::MacOs, data, env);
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_TRUE(outside->ok);
  EXPECT_FALSE(outside->ready_after);
  EXPECT_EQ(outside->failed_step, std::nullopt);
  EXPECT_EQ(core::json::to_ordered(*outside)["failed_step"].dump(), "null");
  EXPECT_EQ(outside->path_note, std::nullopt);

  // rustup puts cargo in the home folder, which PATH may not reach yet.
  env.home = dir / "home";
  const auto cargo = dir / "home" / ".cargo" / "bin" / "cargo";
  // The script leaves an empty cargo file in the home folder, off the search path. The earlier
  // brew fake still serves the first step, and the result must then explain which folder to add to
  // PATH.
  fake("rustup-init", "mkdir -p " + cargo.parent_path().string() + " && : > " + cargo.string());
  auto off_path = install::install_view_with("cargo", Elevation::NotAllowed, Os::MacOs, data, env);
  ASSERT_TRUE(off_path) << off_path.error();
  EXPECT_FALSE(off_path->ready_after);
  EXPECT_EQ(off_path->path_note, "cargo was installed at " + cargo.string() + ", which is not on PATH — add " +
                                     cargo.parent_path().string() +
                                     " to PATH (in your shell's profile), then start Vellumo again so it finds cargo");

  // The new brew body writes a git file into the fakes folder while it runs, so ready_after is
  // true only if the lookup is repeated after the steps.
  fake("brew", "printf '#!/bin/sh\\n' > " + (fakes / "git").string());
  auto found = install::install_view_with("git", Elevation::NotAllowed, Os::MacOs, data, env);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->ready_after);
}

TEST_F(ToolchainTest, WithoutPathNothingRunsAndTheFirstProgramIsNamed) {
  env.path_list.reset();
  // With no search path the first program cannot be resolved, so the call ends in an error before
  // any step instead of returning a failed run.
  auto run = install::install_view_with("cargo", Elevation::NotAllowed, Os::MacOs, data, env);
  EXPECT_EQ(run.error(), "surface error at " + data.string() +
                             ": the fixed command for cargo on macos needs 'brew', which is not on PATH — install it "
                             "first, or run this yourself: brew install rustup-init && rustup-init -y --profile minimal");
}

TEST_F(ToolchainTest, TheBunInstallerGoesThroughAPrivateFolderThatIsRemoved) {
  // curl saves the script where -o says and notes that folder's mode; bash runs the saved file.
  fake("curl",
       "for a; do if [ \"$prev\" = -o ]; then out=$a; fi; prev=$a; done\n"
       "/usr/bin/stat -c %a \"${out%/*}\" > " + (dir / "folder.mode").string() + "\n"
       "echo 'echo installer ran' > \"$out\"");
  // The first argument is the script that curl saved, so "installer ran" reaches the log only if
  // both steps used the same path.
  fake("bash", "/bin/sh \"$1\"");
  auto run = install::install_view_with("bun", Elevation::NotAllowed, Os::Linux, data, env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok) << run->steps.back().detail;
  ASSERT_EQ(run->steps.size(), 2u);
  // Mode 700 gives access to the owner alone. It is noted while curl runs, because the folder is
  // gone once the call returns.
  EXPECT_EQ(read_file(dir / "folder.mode"), "700\n");
  const std::string curl_args = args_of("curl");
  // The folder name has a part that differs from run to run, so only the text before and after it
  // is compared.
  EXPECT_TRUE(curl_args.starts_with("--proto =https -fsSL -o " + (dir / "tmp").string() + "/vellumo-bun-install-"))
      << curl_args;
  EXPECT_TRUE(curl_args.ends_with("/vellumo-bun-install-linux.sh https://bun.sh/install\n")) << curl_args;
  EXPECT_NE(read_file(data / "logs" / "toolchain" / "bun.log").find("installer ran"), std::string::npos);
  // The private folder must be removed together with the script in it, while the temporary folder
  // that was passed in stays.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

}  // namespace
