// `vellumo key-set` killed with SIGKILL while its new file waits for its rename: the next
// read-only `vellumo providers`, before the killed process is reaped, leaves no hidden copy of a
// key behind, and says there is a key exactly when the provider's file holds one, so a
// `key-clear` after it leaves no key on disk.
#include "e2e/cli_home.h"
#include "support/fake_tools.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

namespace {

using e2e::CliHome;
using e2e::succeeds;
using KeyClock = std::chrono::steady_clock;

// Every file of the folder that holds a key this test set.
std::vector<std::string> files_with_keys(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); it.increment(error))
    if (it->is_regular_file() && test_support::read_file(it->path()).find("sk-killed-") != std::string::npos)
      names.push_back(it->path().filename());
  return names;
}

bool has_temporary(const std::filesystem::path& folder) {
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); it.increment(error))
    if (it->path().filename().string().find(".tmp-") != std::string::npos) return true;
  return false;
}

TEST(CliKeyInterrupted, AKilledKeySetLeavesNoKeyThatProvidersDoNotShow) {
  CliHome home;
  ::setenv("VELLUMO_HOME", home.data_dir().c_str(), 1);
  ::setenv("HOME", home.root().c_str(), 1);
  ::unsetenv("VELLUMO_DB");
  ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(succeeds(home.run({"provider-configure", "openai"})));
  const auto folder = home.data_dir() / "llm-credentials";
  const auto deadline = KeyClock::now() + std::chrono::seconds(5);
  for (int runs = 0; runs < 30 && KeyClock::now() < deadline; ++runs) {
    const pid_t pid = e2e::start_quiet({"key-set", "openai", "--key", fmt::format("sk-killed-{}", runs)});
    ASSERT_GT(pid, 0);
    // Killed once its new file is there, before or after its rename.
    int status = 0;
    bool ended = false;
    const auto given_up = KeyClock::now() + std::chrono::seconds(2);
    while (!has_temporary(folder) && KeyClock::now() < given_up && !(ended = ::waitpid(pid, &status, WNOHANG) == pid)) {
    }
    siginfo_t killed{};
    if (!ended) {
      ::kill(pid, SIGKILL);
      // Not reaped until after the read: a killed process's pid outlives it until then.
      ::waitid(P_PID, static_cast<id_t>(pid), &killed, WEXITED | WNOWAIT);
    }

    const auto providers = home.run({"providers"});
    if (!ended) ::waitpid(pid, &status, 0);
    ASSERT_TRUE(succeeds(providers)) << "run " << runs;
    EXPECT_FALSE(has_temporary(folder)) << "run " << runs;
    const bool stored = std::filesystem::exists(folder / "openai.json");
    EXPECT_EQ(e2e::json_of(providers)[0]["has_credential"], stored) << "run " << runs;
    EXPECT_EQ(files_with_keys(folder), stored ? std::vector<std::string>{"openai.json"} : std::vector<std::string>{})
        << "run " << runs;

    ASSERT_TRUE(succeeds(home.run({"key-clear", "openai"}))) << "run " << runs;
    EXPECT_EQ(files_with_keys(folder), std::vector<std::string>{}) << "run " << runs;
    if (HasFailure()) break;
  }
}

}  // namespace
