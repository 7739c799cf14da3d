// The dispatcher with a recording shell, a fresh CoreState and an application data folder in a
// temporary folder, as one window would call it.
#pragma once

#include "desktop_commands/args.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/page_message.h"
#include "support/temp_dir.h"
#include "desktop_commands/recording_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <string_view>

namespace test_support {

class DispatchTest : public ::testing::Test {
 protected:
  // Credentials, surfaces and logs follow VELLUMO_HOME; the database the shell's data folder.
  DispatchTest()
      : m_shell(std::make_shared<RecordingShell>(m_dir / "app.vellumo")),
        m_core(std::make_shared<desktop_commands::CoreState>(m_dir / "home" / "logs" / "surface-backends")) {
    setenv("VELLUMO_HOME", (m_dir / "home").c_str(), 1);
    unsetenv("VELLUMO_DB");
  }
  ~DispatchTest() override { unsetenv("VELLUMO_HOME"); }

  // The command's answer for arguments given as the page's JSON text.
  desktop_commands::Answer call(std::string_view name, std::string_view args = "{}", std::string window = "main") {
    auto parsed = desktop_commands::parse_message(args);
    EXPECT_TRUE(parsed) << args;
    desktop_commands::CommandContext context{.shell = m_shell, .core = m_core, .window_label = std::move(window)};
    return desktop_commands::dispatch(name, parsed ? *parsed : nlohmann::json::object(), context);
  }
  // The text the bridge sends the page for that call.
  std::string bridge_reply(std::string_view name, std::string_view args = "{}") {
    auto parsed = desktop_commands::parse_message(args);
    EXPECT_TRUE(parsed) << args;
    desktop_commands::CommandContext context{.shell = m_shell, .core = m_core, .window_label = "main"};
    return desktop_commands::dispatch_reply(name, parsed ? *parsed : nlohmann::json::object(), context);
  }
  // The answer to a whole bridge message as the window's page would send it, with the token "T".
  desktop_commands::Answer page_call(std::string_view message) {
    auto read = desktop_commands::read_page_message(message, "T", "cmd");
    if (!read) return std::unexpected(std::string(desktop_commands::REFUSED_SENDER));
    desktop_commands::CommandContext context{.shell = m_shell, .core = m_core, .window_label = "main"};
    return desktop_commands::dispatch(read->name, read->args, context);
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

  // The shared store, opened as the first command would.
  const core::store::Store& store() {
    auto store = m_core->central_store([this] { return m_shell->app_data_dir(); });
    EXPECT_TRUE(store) << store.error();
    return **store;
  }
  // Events recorded so far with this name.
  std::vector<RecordedEvent> events_named(std::string_view name) const {
    std::vector<RecordedEvent> named;
    for (auto& event : m_shell->events())
      if (event.event == name) named.push_back(event);
    return named;
  }

  RecordingShell& shell() { return *m_shell; }
  std::shared_ptr<RecordingShell> shell_handle() const { return m_shell; }
  std::shared_ptr<desktop_commands::CoreState> core_handle() const { return m_core; }
  desktop_commands::CoreState& core() { return *m_core; }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::shared_ptr<RecordingShell> m_shell;
  std::shared_ptr<desktop_commands::CoreState> m_core;
};

}  // namespace test_support
