#include "desktop_commands/dispatch_fixture.h"
#include "desktop_commands/windows.h"
#include "core/util/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using nlohmann::json;

class WindowCommands : public test_support::DispatchTest {};

std::string url_args(std::string_view url) { return json{{"url", std::string(url)}}.dump(); }

TEST_F(WindowCommands, OpenExternalUrlChecksTheLinkBeforeTheOpenerSeesIt) {
  const std::string long_link = "https://example.com/" + std::string(4096 - 20, 'a');
  const struct {
    std::string url;
    std::string_view refusal;  // empty: opened
  } cases[] = {
      {"  HTTPS://Example.com/Path  ", ""},
      {long_link, ""},
      {long_link + "a", "this link is too long to open"},
      {"   ", "there is no link to open"},
      {"http://", "'http://' has no host to open"},
      {"http://?q", "'http://?q' has no host to open"},
      {"https://.example.com", "'https://.example.com' has no host to open"},
      {"https://.example.com/?access_token=t", "'https://.example.com/?access_token=***' has no host to open"},
      {"https://me:hunter2@example.com.", "'https://me:***@example.com.' has no host to open"},
      {"://x", "':' links are not opened — only http:// and https://"},
      {"FILE:///etc/passwd", "'file:' links are not opened — only http:// and https://"},
      {"example.com", "'example.com' has no scheme — only http:// and https:// links can open"},
      {"https://a.b/\tc", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u00a0c", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u2028c", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u0085c", "a link cannot contain spaces or control characters"},
      // bidi controls make the link read as another address than the one opened
      {"https://a.b/\u202ac", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u202ec", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u2066c", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u2069c", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u200ec", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u200fc", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u061cc", "a link cannot contain spaces or control characters"},
      {"https://a.b/\u200dc", ""},
      {"https://a.b/\u2065c", ""},
      {"https://a.b/\u202fc", "a link cannot contain spaces or control characters"},
  };
  for (const auto& c : cases) {
    shell().opened_urls.clear();
    auto answer = call("open_external_url", url_args(c.url));
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer) << c.url << ": " << answer.error();
      EXPECT_EQ(*answer, nullptr);
      ASSERT_EQ(shell().opened_urls.size(), 1u);
      EXPECT_EQ(shell().opened_urls[0], std::string(core::util::trim(c.url)));
    } else {
      ASSERT_FALSE(answer) << c.url;
      EXPECT_EQ(answer.error(), c.refusal) << c.url;
      EXPECT_TRUE(shell().opened_urls.empty()) << c.url;
    }
  }
}

TEST_F(WindowCommands, OpenExternalUrlReportsTheOpenersFailure) {
  shell().open_url_error = "no browser";
  EXPECT_EQ(refusal("open_external_url", url_args("https://a.b")), "could not open https://a.b: no browser");
}

TEST_F(WindowCommands, SettingsWindowOpensOnceThenComesForward) {
  EXPECT_EQ(ok("settings_window_open", R"({"destination":"model"})"), nullptr);
  EXPECT_EQ(ok("settings_window_open", R"({"destination":"model"})"), nullptr);
  ASSERT_EQ(shell().windows.size(), 1u);
  const auto& shape = shell().windows[0];
  EXPECT_EQ(shape.label, "window-settings-model");
  EXPECT_EQ(shape.title, "Chat model — Vellumo");
  EXPECT_EQ(std::pair(shape.width, shape.height), std::pair(760, 860));
  EXPECT_EQ(std::pair(shape.min_width, shape.min_height), std::pair(520, 480));
  EXPECT_EQ(shell().presented, std::vector<std::string>{"window-settings-model"});

  EXPECT_EQ(refusal("settings_window_open", R"({"destination":"Model"})"), "unknown settings window: Model");
  EXPECT_EQ(refusal("settings_window_open", R"({"destination":" model"})"), "unknown settings window:  model");
}

TEST_F(WindowCommands, UnknownNamesAreNotFoundAsSent) {
  EXPECT_EQ(refusal("chat_threads_listx"), "Command chat_threads_listx not found");
  EXPECT_EQ(refusal(""), "Command  not found");
}

TEST_F(WindowCommands, SessionReportKeepsTheLastWindowsReport) {
  EXPECT_EQ(call("session_report", R"({"surfaces":[" notes ","","notes","clock"],"active":"  "})", "window-2").value(),
            nullptr);
  EXPECT_EQ(call("session_report", R"({"surfaces":["x"]})", "window-3").value(), nullptr);
  const auto report = core().session_snapshot();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->window, "window-3");
  EXPECT_EQ(report->open, std::vector<std::string>{"x"});
  EXPECT_EQ(report->active, std::nullopt);

  const auto cleaned = desktop_commands::SessionReport::make("  ", {" notes ", "", "notes", "clock"}, " clock ");
  EXPECT_EQ(cleaned.window, "main");
  EXPECT_EQ(cleaned.open, (std::vector<std::string>{"notes", "clock"}));
  EXPECT_EQ(cleaned.active, "clock");
}

TEST_F(WindowCommands, OauthCancelFindsOnlyARegisteredSignIn) {
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":"openai"})"), false);
  const auto flag = core().oauth_cancellation("openai");
  EXPECT_EQ(core().oauth_cancellation("openai"), flag);
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":" openai"})"), false);  // ids are compared exactly
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":"openai"})"), true);
  EXPECT_TRUE(flag->load());
  core().oauth_finished("openai");
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":"openai"})"), false);
}

TEST_F(WindowCommands, CentralStoreTriesAgainAfterTheFolderCouldNotBeMade) {
  // A file where the application data folder's parent should be: creating the folder fails.
  std::ofstream(dir() / "blocked") << "x";
  auto blocked = std::make_shared<test_support::RecordingShell>(dir() / "blocked" / "app.vellumo");
  auto store = core().central_store([&] { return blocked->app_data_dir(); });
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), "Not a directory");
  auto first = core().central_store([&] { return shell().app_data_dir(); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->path(), dir() / "app.vellumo" / "vellumo.db");
  EXPECT_EQ(core().central_store([&] { return shell().app_data_dir(); }).value(), *first);
}

TEST(WindowLabels, NumberedWindowsTakeTheFirstFreeNumber) {
  using V = std::vector<std::string>;
  EXPECT_EQ(desktop_commands::next_window_label(V{"main"}), "window-2");
  EXPECT_EQ(desktop_commands::next_window_label(V{"main", "window-2"}), "window-3");
  EXPECT_EQ(desktop_commands::next_window_label(V{"main", "window-3"}), "window-2");
  EXPECT_EQ(desktop_commands::next_window_label(V{}), "window-2");
}

TEST(WindowLabels, MenuActionsGoToTheFocusedWindowThenMain) {
  using V = std::vector<std::string>;
  EXPECT_EQ(desktop_commands::menu_action_target("window-2", V{"main", "window-2"}), "window-2");
  EXPECT_EQ(desktop_commands::menu_action_target("window-2", V{"main"}), "main");
  EXPECT_EQ(desktop_commands::menu_action_target("window-2", V{"window-3"}), std::nullopt);
}

}  // namespace
