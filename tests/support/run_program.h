// Runs a program as a child process (fork and exec, no shell) and captures what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProgramRun {
  std::string out = {};
  std::string err = {};
  int exit_code = -1;  // the exit status, or 128 + signal number when a signal ended the child
};

struct ProgramOptions {
  // Applied over this process's environment: a value sets the variable, none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  // Written to the child's standard input, which is then closed; none gives it /dev/null.
  std::optional<std::string> stdin_text = {};
  std::filesystem::path cwd = {};  // empty: this process's working directory
  // Once stdout holds this text, the child gets `signal_number` (a Ctrl-C in the middle of a reply).
  std::optional<std::string> signal_after_out = {};
  int signal_number = 2;  // SIGINT
  bool signal_twice = false;  // the same signal again 20 ms later: an impatient second Ctrl-C
};

// Aborts the test program when no child can be made (a broken fixture, not a result); a program
// that cannot be executed gives exit code 127, as a shell would.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

}  // namespace test_support
