// A data folder of its own for each test and a way to run the built `vellumo` against it.
#pragma once

#include "core/store/store.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

class CliHome {
 public:
  // The data directory is not created: the program must make it when it needs it.
  std::filesystem::path data_dir() const { return m_dir / "data"; }
  std::filesystem::path db_path() const { return data_dir() / "vellumo.db"; }
  const std::filesystem::path& root() const { return m_dir.path(); }

  test_support::ProgramRun run(const std::vector<std::string>& args, std::optional<std::string> stdin_text = {},
                               std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) const {
    test_support::ProgramOptions options;
    options.env = std::move(env);
    options.stdin_text = std::move(stdin_text);
    return run_with(args, std::move(options));
  }

  // The same, with the caller's options; the data-folder variables go in front of its own.
  test_support::ProgramRun run_with(const std::vector<std::string>& args, test_support::ProgramOptions options) const {
    return test_support::run_program(VELLUMO_BIN, args, in_home(std::move(options)));
  }

  // The same, started by `bash -c script` with the program as $0 and `args` after it, for a
  // standard output a plain run cannot give: `exec "$0" "$@" >&-`.
  test_support::ProgramRun run_in_shell(const std::string& script, const std::vector<std::string>& args) const {
    std::vector<std::string> words = {"-c", script, VELLUMO_BIN};
    words.insert(words.end(), args.begin(), args.end());
    return test_support::run_program("/bin/bash", words, in_home({}));
  }

  // The same database the program uses, opened in this process to seed or inspect rows.
  core::Result<core::store::Store> open_store() const {
    std::filesystem::create_directories(data_dir());
    return core::store::Store::open(db_path());
  }

 private:
  test_support::ProgramOptions in_home(test_support::ProgramOptions options) const {
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"VELLUMO_HOME", data_dir().string()}, {"VELLUMO_DB", std::nullopt},
        {"HOME", root().string()}, {"XDG_DATA_HOME", std::nullopt}};
    env.insert(env.end(), options.env.begin(), options.env.end());
    options.env = std::move(env);
    options.cwd = root();
    return options;
  }

  test_support::TempDir m_dir;
};

// Starts `vellumo` with this process's environment, its output thrown away, for a test to kill
// it mid-way; -1 when it could not be started.
inline pid_t start_quiet(const std::vector<std::string>& args) {
  std::vector<std::string> texts = {VELLUMO_BIN};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, VELLUMO_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Exit status 1, nothing on stdout, and exactly one "vellumo: {message}" line on stderr.
inline ::testing::AssertionResult fails_with(const test_support::ProgramRun& run, const std::string& message) {
  if (run.exit_code == 1 && run.out.empty() && run.err == "vellumo: " + message + "\n")
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit " << run.exit_code << "\nstdout: " << run.out << "\nstderr: " << run.err
                                       << "\nwanted: vellumo: " << message;
}

// Exit status 0 and nothing on stderr.
inline ::testing::AssertionResult succeeds(const test_support::ProgramRun& run) {
  if (run.exit_code == 0 && run.err.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit " << run.exit_code << "\nstdout: " << run.out << "\nstderr: " << run.err;
}

// What the program printed on stdout, read as JSON; the ordered form keeps the keys as written.
inline nlohmann::json json_of(const test_support::ProgramRun& run) { return nlohmann::json::parse(run.out); }
inline nlohmann::ordered_json ordered_json_of(const test_support::ProgramRun& run) {
  return nlohmann::ordered_json::parse(run.out);
}

}  // namespace e2e
