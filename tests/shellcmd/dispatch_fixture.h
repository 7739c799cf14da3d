// The dispatcher with a recording shell, a fresh CoreState and an application data folder in a
// temporary folder, as one window would call it.
#pragma once

#include "shellcmd/args.h"
#include "shellcmd/dispatch.h"
#include "support/temp_dir.h"
#include "shellcmd/recording_shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace test_support {

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest()
      : m_shell(std::make_shared<RecordingShell>(m_dir / "app.vellumo")),
        m_core(std::make_shared<shellcmd::CoreState>()) {}

  // The command's answer for arguments given as the page's JSON text.
  shellcmd::Answer call(std::string_view name, std::string_view args = "{}", std::string window = "main") {
    auto parsed = shellcmd::parse_message(args);
    EXPECT_TRUE(parsed) << args;
    shellcmd::CommandContext context{.shell = m_shell, .core = m_core, .window_label = std::move(window)};
    return shellcmd::dispatch(name, parsed ? *parsed : nlohmann::json::object(), context);
  }
  // The answer of a command that must succeed.
  nlohmann::ordered_json ok(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? *answer : nlohmann::ordered_json();
  }
  // The error text of a command that must fail.
  std::string refusal(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    EXPECT_FALSE(answer) << name << " answered " << (answer ? answer->dump() : "");
    return answer ? std::string() : answer.error();
  }

  RecordingShell& shell() { return *m_shell; }
  shellcmd::CoreState& core() { return *m_core; }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::shared_ptr<RecordingShell> m_shell;
  std::shared_ptr<shellcmd::CoreState> m_core;
};

}  // namespace test_support
