#include "surface/process/exec.h"

#include "support/fake_tools.h"
#include "support/os_fault.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <fstream>
#include <thread>

namespace process = surface::process;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_script;

namespace {

struct ExecTest : ::testing::Test {
  test_support::TempDir dir;
  std::filesystem::path log = dir / "logs" / "step.log";

  std::filesystem::path script(std::string_view body) { return write_script(dir / "bin", "tool", body); }

  process::StepRun step(const std::filesystem::path& program, process::StepLimits limits = {1 << 20, 30s},
                     std::vector<std::string> args = {}) {
    auto run = process::run_step("do it", program, args, dir.path(), log, limits);
    EXPECT_TRUE(run) << run.error();
    return run ? *run : process::StepRun{};
  }

  std::string header(const std::filesystem::path& program, std::vector<std::string> args = {}) {
    return "\n=== do it: " + process::describe(program, args) + " (in " + dir.path().string() + ")\n";
  }
};

TEST_F(ExecTest, QuietSuccessLogsHeaderAndExitZero) {
  const auto program = script("exit 0");
  const auto run = step(program);
  EXPECT_EQ(run.detail, "'do it' finished");
  EXPECT_TRUE(run.ok);
  EXPECT_FALSE(run.truncated);
  EXPECT_EQ(run.log_path, log);
  EXPECT_EQ(read_file(log), header(program) + "\n=== exit 0\n");
}

TEST_F(ExecTest, FailuresNameTheCommandAndTheStatus) {
  const struct {
    std::string body;
    std::string status;
  } cases[] = {
      {"exit 3", "exit status: 3"},
      {"kill -SEGV $$", "signal: 11 (SIGSEGV)"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log);
    const auto program = script(c.body);
    const auto run = step(program, {1 << 20, 30s}, {"a b"});
    EXPECT_EQ(run.detail, fmt::format("'{} a b' exited with {}", program.string(), c.status)) << c.body;
    EXPECT_FALSE(run.ok);
    // The core-dump suffix depends on the machine's limits; the line starts the same either way.
    EXPECT_TRUE(read_file(log).starts_with(header(program, {"a b"}) + "\n=== exit " + c.status)) << read_file(log);
  }
}

TEST_F(ExecTest, OutputOfBothStreamsLandsInTheLogAndSuccessiveStepsAppend) {
  const auto program = script("echo out; echo err >&2");
  step(program);
  step(program);
  const std::string text = read_file(log);
  const std::string section = header(program) + "out\nerr\n\n=== exit 0\n";
  // The two streams interleave by arrival; each section holds both lines and its trailer.
  EXPECT_EQ(text.size(), 2 * section.size());
  EXPECT_NE(text.find("out\n"), std::string::npos);
  EXPECT_NE(text.find("err\n"), std::string::npos);
}

// Many chunks in a row reach the log together: none lost, none repeated, in order.
TEST_F(ExecTest, LongOutputLandsInTheLogByteForByte) {
  const auto program = script("seq 1 60000");
  step(program, {1 << 22, 30s});
  std::string expected = header(program);
  for (int n = 1; n <= 60000; ++n) expected += fmt::format("{}\n", n);
  EXPECT_TRUE(read_file(log) == expected + "\n=== exit 0\n");
}

TEST_F(ExecTest, TimeOutStopsTheChildAndItsGrandchild) {
  const auto pid_file = dir / "grandchild.pid";
  const auto program = script("sh -c 'echo $$ > " + pid_file.string() + "; exec sleep 60' & sleep 60");
  const auto run = step(program, {1 << 20, 1s});
  EXPECT_EQ(run.detail, "'do it' was still running after 1 seconds, so Vellumo stopped it");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(read_file(log).find("\n=== exit signal: 15 (SIGTERM)\n"), std::string::npos) << read_file(log);
  const std::string grandchild = read_file(pid_file);
  ASSERT_FALSE(grandchild.empty());
  EXPECT_TRUE(test_support::ends_within(std::stoll(grandchild))) << grandchild;
}

// Stop arrives from another thread while the step waits on a child that would run a minute.
TEST_F(ExecTest, StopEndsTheChildAndItsGrandchildAndTheLogSaysSo) {
  const auto pid_file = dir / "grandchild.pid";
  const auto program = script("sh -c 'echo $$ > " + pid_file.string() + "; exec sleep 60' & sleep 60");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread presser([&] {
    while (read_file(pid_file).empty()) std::this_thread::sleep_for(10ms);
    stop->store(true);
  });
  const auto run = step(program, {.max_output_bytes = 1 << 20, .timeout = 60s, .stop = stop.get()});
  presser.join();
  EXPECT_EQ(run.detail, "'do it' was still running when you pressed Stop, so Vellumo stopped it");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(read_file(log).find("\n=== you pressed Stop, so Vellumo stopped this step\n=== exit signal: 15 (SIGTERM)\n"),
            std::string::npos)
      << read_file(log);
  EXPECT_TRUE(test_support::ends_within(std::stoll(read_file(pid_file))));
}

TEST_F(ExecTest, AChildThatWantsTheTerminalIsStoppedAtOnce) {
  const auto program = script("kill -TTIN $$; sleep 60");
  const auto started = std::chrono::steady_clock::now();
  const auto run = step(program, {1 << 20, 60s});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(run.detail,
            "'do it' stopped to wait for input from a terminal, such as a password prompt, which Vellumo never "
            "answers, so Vellumo stopped it");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(read_file(log).find("\n=== exit signal: 9 (SIGKILL)\n"), std::string::npos) << read_file(log);
}

TEST_F(ExecTest, TheByteLimitCutsTheSectionAndAddsTheNotice) {
  const auto program = script("printf 'abcdefghij'");
  const std::size_t header_size = header(program).size();
  const std::string trailer = "\n=== exit 0\n";
  const struct {
    std::uint64_t limit;
    std::string expected_section;
    bool truncated;
  } cases[] = {
      {0, "", true},
      {header_size + 4, header(program) + "abcd", true},                              // output cut, no trailer
      {header_size + 10 + 3, header(program) + "abcdefghij" + trailer.substr(0, 3), true},  // trailer cut
      {header_size + 10 + trailer.size(), header(program) + "abcdefghij" + trailer, false},  // exactly full
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log);
    const auto run = step(program, {c.limit, 30s});
    EXPECT_EQ(run.truncated, c.truncated) << c.limit;
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(read_file(log), c.expected_section + (c.truncated ? std::string(process::NOTICE) : "")) << c.limit;
  }
  EXPECT_EQ(process::NOTICE.size(), 107u);
}

TEST_F(ExecTest, AFloodIsDrainedPastTheLimitSoTheChildNeverBlocks) {
  const auto program = script("head -c 3000000 /dev/zero; echo done >&2");
  const auto run = step(program, {1000, 30s});
  EXPECT_TRUE(run.ok) << run.detail;
  EXPECT_TRUE(run.truncated);
  EXPECT_EQ(read_file(log).size(), 1000 + process::NOTICE.size());
}

TEST_F(ExecTest, ChildrenGetNullStdinTheirOwnGroupAndNoStrayDescriptorOrIgnoredSignal) {
  // A descriptor this process opened without close-on-exec, and an ignored and a blocked signal.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(dup2(stray, 200), 0);
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

  const auto program = script(
      "read line; echo \"stdin:$?\"\n"
      "test -e /proc/self/fd/200 && echo leaked\n"
      "read pid comm state ppid pgrp rest < /proc/$$/stat; test \"$pgrp\" = \"$$\" && echo leader\n"
      "grep -E '^Sig(Ign|Blk)' /proc/self/status");
  auto run = process::run_capture(program, {}, dir.path(), 30s);
  close(200);
  close(stray);
  signal(SIGPIPE, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ASSERT_TRUE(run) << run.error();
  const std::string& out = run->stdout_text;
  ASSERT_TRUE(out.starts_with("stdin:1\nleader\nSigBlk:\t")) << out;
  const auto mask_of = [&](std::string_view key) {
    const auto at = out.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + key.size(), 16), nullptr, 16);
  };
  EXPECT_EQ(mask_of("SigBlk:\t"), 0u);
  EXPECT_EQ(mask_of("SigIgn:\t") & (1ull << (SIGPIPE - 1)), 0u) << out;
}

TEST_F(ExecTest, StartFailuresAreErrorsAndTheHeaderStays) {
  auto missing = process::run_step("do it", dir / "nope", {}, dir.path(), log, {1 << 20, 30s});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(read_file(log), header(dir / "nope"));

  const auto program = script("exit 0");
  auto bad_folder = process::run_capture(program, {}, dir / "no-such-folder", 30s);
  EXPECT_FALSE(bad_folder);
  test_support::write_file(dir / "file", "x");
  auto bad_log = process::run_step("do it", program, {}, dir.path(), dir / "file" / "step.log", {1 << 20, 30s});
  EXPECT_FALSE(bad_log);
}

TEST_F(ExecTest, CaptureKeepsAboutThirtyTwoKibibytesAndReplacesBadUtf8) {
  auto big = process::run_capture(script("head -c 102400 /dev/zero | tr '\\0' 'a'; echo tail >&2"), {}, dir.path(), 30s);
  ASSERT_TRUE(big) << big.error();
  EXPECT_TRUE(big->ok);
  EXPECT_GE(big->stdout_text.size(), process::CAPTURE_BYTES);
  EXPECT_LT(big->stdout_text.size(), process::CAPTURE_BYTES + process::CHUNK_BYTES);
  EXPECT_EQ(big->stdout_text, std::string(big->stdout_text.size(), 'a'));
  EXPECT_EQ(big->stderr_text, "tail\n");

  auto bad = process::run_capture(script("printf 'a\\377b'; exit 1"), {}, dir.path(), 30s);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->stdout_text, "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(bad->ok);

  auto slow = process::run_capture(script("echo early; sleep 60"), {}, dir.path(), 200ms);
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->ok);
  EXPECT_EQ(slow->stdout_text, "early\n");

  auto env = process::run_capture(script("echo \"$VELLUMO_TEST_SETTING\""), {}, dir.path(), 30s,
                               {{"VELLUMO_TEST_SETTING", "on"}});
  ASSERT_TRUE(env);
  EXPECT_EQ(env->stdout_text, "on\n");
}

TEST_F(ExecTest, FindProgramInTakesTheFirstRegularFile) {
  std::filesystem::create_directories(dir / "a" / "git");  // a folder named git is passed over
  test_support::write_file(dir / "b" / "git", "not executable, still taken");
  write_script(dir / "c", "git", "exit 0");
  const std::string list = (dir / "a").string() + fmt::format(":{}", (dir / "b").string()) + ":" + (dir / "c").string();
  EXPECT_EQ(process::find_program_in("git", list), dir / "b" / "git");
  EXPECT_EQ(process::find_program_in("bun", list), std::nullopt);

  // An empty entry is the current folder, searched in its place in the list.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir / "c");
  const auto found = process::find_program_in("git", fmt::format(":{}", (dir / "b").string()));
  std::filesystem::current_path(previous);
  EXPECT_EQ(found, std::filesystem::path("git"));
}

TEST(Describe, JoinsArgumentsWithBlanksUnquoted) {
  EXPECT_EQ(process::describe("/usr/bin/git", {}), "/usr/bin/git");
  EXPECT_EQ(process::describe("/usr/bin/git", {"commit", "-m", "two words"}), "/usr/bin/git commit -m two words");
}

}  // namespace

namespace {

using test_support::OsFault;

// A child the runner could not wait for is still this process's to reap.
void process_reap_leftovers() {
  int status;
  while (waitpid(-1, &status, 0) > 0) {
  }
}

TEST_F(ExecTest, SystemCallFaultsBecomeErrorsOrOutcomes) {
  const auto program = script("echo hi");
  {
    const auto fault = OsFault::fail<&core::os::OsCalls::pipe2>(EMFILE);
    auto run = process::run_capture(program, {}, dir.path(), 30s);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Too many open files");
  }
  {
    const auto fault = OsFault::fail<&core::os::OsCalls::posix_spawn>(EAGAIN);
    auto run = process::run_step("do it", program, {}, dir.path(), log, {1 << 20, 30s});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Resource temporarily unavailable");
  }
  {
    // No status to be had: the trailer and the detail say so.
    std::filesystem::remove(log);
    const auto fault = OsFault::fail<&core::os::OsCalls::waitpid>(ECHILD, {.times = -1});
    const auto run = step(program);
    EXPECT_EQ(run.detail, fmt::format("'{}' could not be waited for", program.string()));
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(read_file(log).ends_with("\n=== the build process could not be waited for\n")) << read_file(log);
    process_reap_leftovers();
  }
  {
    // A full disk loses the log, never the step.
    const auto fault = OsFault::fail<&core::os::OsCalls::write>(ENOSPC, {.times = -1});
    EXPECT_TRUE(step(program).ok);
  }
  {
    // Without pidfds the loop falls back to its 40 ms wake-ups.
    const auto fault = OsFault::fail<&core::os::OsCalls::pidfd_open>(ENOSYS);
    const auto run = step(program);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(fault.failed(), 1);
  }
}

}  // namespace
