// One run of the real desktop program under Xvfb, driven through WebKit's own WebDriver, with a
// home folder of its own so its data, cache and settings never touch the machine's.
#pragma once

#include "desktop/png_file.h"
#include "desktop/webdriver_client.h"
#include "desktop/x_windows.h"
#include "support/temp_dir.h"
#include "surface/install/apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace test_support {

// A script that opens a sandboxed frame of the address and resolves with the first message the
// frame posts, as JSON; the frames stay in window.__frames for later looks.
inline std::string open_frame(std::string_view address) {
  return "return new Promise((resolve) => {"
         "  const frame = document.createElement('iframe');"
         "  frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');"
         "  window.addEventListener('message', (e) => { if (e.source === frame.contentWindow) resolve(JSON.parse(e.data)); });"
         "  frame.src = '" + std::string(address) + "';"
         "  document.body.appendChild(frame);"
         "  window.__frames = (window.__frames || []).concat([frame]);"
         "});";
}

inline bool on_path(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class DesktopSession : public ::testing::Test {
 protected:
  // A machine without Xvfb or the driver skips; one where they do not start fails.
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("WebKitWebDriver")) GTEST_SKIP() << "Xvfb or WebKitWebDriver is not installed";
    ASSERT_FALSE(m_display.name().empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (m_driver) m_driver->end_session();
  }
  // Whether a subclass's SetUp may go on after this one's.
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  // Starts the program and loads its page.
  void start() {
    m_driver = std::make_unique<WebDriver>(environment());
    ASSERT_TRUE(m_driver->running()) << "WebKitWebDriver did not start";
    auto session = m_driver->start_session(VELLUMO_DESKTOP_BIN);
    ASSERT_TRUE(session) << session.error();
    auto loaded = m_driver->command("POST", "/url", {{"url", "vellumo-app://localhost/index.html"}});
    ASSERT_TRUE(loaded) << loaded.error();
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {{"DISPLAY", m_display.name()},
                                              {"HOME", m_home.path().string()},
                                              {"XDG_DATA_HOME", (m_home / "data").string()},
                                              {"XDG_CACHE_HOME", (m_home / "cache").string()},
                                              {"XDG_CONFIG_HOME", (m_home / "config").string()},
                                              {"VELLUMO_HOME", (m_home / "vellumo-home").string()}};
    env.insert(m_extra_env.begin(), m_extra_env.end());
    return env;
  }

  // Installs a bundle where the program looks: its database and VELLUMO_HOME's "surfaces".
  void install_surface(const std::filesystem::path& bundle) {
    std::filesystem::create_directories(m_home / "data" / "app.vellumo");
    auto store = core::store::Store::open(m_home / "data" / "app.vellumo" / "vellumo.db");
    ASSERT_TRUE(store) << store.error().text();
    auto row = surface::install::install_bundle(*store, m_home / "vellumo-home" / "surfaces", bundle, 100);
    ASSERT_TRUE(row) << row.error().text();
  }

  // The value of a script run in the current window's page.
  nlohmann::json run(const std::string& source) {
    auto value = m_driver->script(source);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : nlohmann::json();
  }

  // Opens the page's logo menu as a person would and clicks the element `item` finds (a script
  // expression), then runs `after`; false when no such element showed within 10 s. A click on the
  // built first frame before the page's script takes it over does nothing, so the logo is clicked
  // again while its menu stays shut.
  bool click_in_logo_menu(const std::string& item, const std::string& after = "") {
    return run(R"JS(return new Promise((resolve) => {
        const deadline = Date.now() + 10000;
        let clicked = 0;
        const step = () => {
          const logo = document.querySelector('[title="Vellumo menu — settings"]');
          const item = )JS" + item + R"JS(;
          if (item) { item.click(); )JS" + after + R"JS(; return resolve(true); }
          if (logo && logo.getAttribute("aria-expanded") !== "true" && Date.now() - clicked > 250) {
            clicked = Date.now();
            logo.click();
          }
          if (Date.now() > deadline) return resolve(false);
          setTimeout(step, 50);
        };
        step();
      }))JS") == true;
  }

  // Keeps a picture of the display beside the page suite's screenshots, in ui/e2e/artifacts.
  // Taken from the X server, not the driver: this WebKitWebDriver never answers a screenshot
  // request while a surface tab is the window's active tab.
  void capture_display(const std::string& name) {
    const auto folder = std::filesystem::path(VELLUMO_SOURCE_DIR) / "ui" / "e2e" / "artifacts";
    std::filesystem::create_directories(folder);
    auto screen = capture_screen(m_display.name());
    ASSERT_TRUE(screen) << screen.error();
    auto written = write_png(*screen, folder / name);
    ASSERT_TRUE(written) << written.error();
  }

  TempDir m_home;
  std::map<std::string, std::string> m_extra_env;  // more for the program, set before start()
  VirtualDisplay m_display;
  std::unique_ptr<WebDriver> m_driver;
};

}  // namespace test_support
