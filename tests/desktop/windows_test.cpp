// Windows of the real program under Xvfb through WebDriver: the main window's size and minimum,
// Ctrl+Shift+N, and a settings window that the page opens and that reads the providers list
// through the real bridge from the data folder.
#include "desktop/desktop_session.h"
#include "desktop/x_windows.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using nlohmann::json;

class DesktopWindows : public test_support::DesktopSession {
 protected:
  // The handles of the open windows, once there are `count` of them (or what there is after 10 s).
  std::vector<std::string> handles(std::size_t count) {
    std::vector<std::string> found;
    for (int i = 0; i < 200 && found.size() < count; ++i) {
      found = m_driver->command("GET", "/window/handles").value_or(json::array()).get<std::vector<std::string>>();
      if (found.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
  }

  // Switches to the window that is not `current` and answers its label, once its page has one.
  std::string switch_to_other(const std::string& current) {
    for (const auto& handle : handles(2)) {
      if (handle == current) continue;
      EXPECT_TRUE(m_driver->command("POST", "/window", {{"handle", handle}}));
      for (int i = 0; i < 200; ++i) {
        const auto label = m_driver->script("return window.__VELLUMO_SHELL__ ? window.__VELLUMO_SHELL__.label : null");
        if (label && label->is_string()) return label->get<std::string>();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return {};
  }

};

const std::string INNER_SIZE = "return [window.innerWidth, window.innerHeight]";

TEST_F(DesktopWindows, MainHasItsTitleSizeAndMinimum) {
  start();
  EXPECT_EQ(m_driver->command("GET", "/title").value_or(json()), "Vellumo");
  // The page's viewport is the inner size: the menu bar comes on top of it.
  EXPECT_EQ(run(INNER_SIZE), json::array({1440, 900}));

  // Asked to shrink below the minimum, the window stops at it.
  ASSERT_TRUE(m_driver->command("POST", "/window/rect", {{"width", 400}, {"height", 300}}));
  EXPECT_EQ(run(INNER_SIZE), json::array({960, 600}));
}

TEST_F(DesktopWindows, CtrlShiftNOpensWindow2) {
  start();
  const std::string main_handle = m_driver->command("GET", "/window").value_or(json("")).get<std::string>();
  auto pressed = test_support::press_keys(m_display.name(), "Vellumo", {"Control_L", "Shift_L", "n"});
  ASSERT_TRUE(pressed) << pressed.error();
  EXPECT_EQ(switch_to_other(main_handle), "window-2");
  EXPECT_EQ(m_driver->command("GET", "/title").value_or(json()), "Vellumo");
  EXPECT_EQ(run(INNER_SIZE), json::array({1440, 900}));
}

TEST_F(DesktopWindows, ThePageOpensModelSettingsThatListTheStoredProviders) {
  // A provider row in the desktop program's own database, written by the command line.
  const auto database = m_home / "data" / "app.vellumo" / "vellumo.db";
  std::filesystem::create_directories(database.parent_path());
  const auto seeded = test_support::run_program(
      VELLUMO_BIN,
      {"provider-save", "--id", "seeded-local", "--kind", "openai-compatible", "--base-url", "http://127.0.0.1:9/v1",
       "--model", "tiny-model"},
      {.env = {{"VELLUMO_DB", database.string()}, {"VELLUMO_HOME", (m_home / "vellumo-home").string()},
               {"HOME", m_home.path().string()}}});
  ASSERT_EQ(seeded.exit_code, 0) << seeded.err;

  start();
  if (run("return document.getElementById('root') !== null") != true)
    GTEST_SKIP() << "the program embeds the placeholder page: build ui/ first";
  const std::string main_handle = m_driver->command("GET", "/window").value_or(json("")).get<std::string>();
  // Through the page's own logo menu, as a person would.
  const bool opened = click_in_logo_menu(
      R"JS([...document.querySelectorAll("button, [role=menuitem]")].find((b) => b.textContent.trim() === "Chat model"))JS");
  ASSERT_TRUE(opened) << "the logo menu offered no \"Chat model\"";

  ASSERT_EQ(switch_to_other(main_handle), "window-settings-model");
  const json listed = run(R"JS(return new Promise((resolve) => {
      const deadline = Date.now() + 10000;
      const step = () => {
        if (document.body.innerText.includes("seeded-local")) return resolve(true);
        if (Date.now() > deadline) return resolve(document.body.innerText);
        setTimeout(step, 50);
      };
      step();
    }))JS");
  EXPECT_EQ(listed, true);
  const json providers = run("return window.__VELLUMO_SHELL__.invoke('llm_providers_list').then((l) => l.map((p) => p.provider_id))");
  EXPECT_EQ(providers, json::array({"seeded-local"}));
}

}  // namespace
