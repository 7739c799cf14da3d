// GTK's side of the real program under Xvfb: every window's icon, the About panel's logo, quitting
// while the panel is open, and the menu bar following the page's theme. Seen at the X server,
// where a person sees them; the page is driven through WebDriver.
#include "desktop/desktop_session.h"
#include "desktop/x_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using nlohmann::json;
using test_support::brightness;

constexpr std::string_view ABOUT = "About Vellumo";
const std::vector<int> ICON_SIZES = {32, 128, 256};

class GtkShell : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (ready()) start();
  }

  // The menu bar's keys, as a person would press them in the window titled `title`.
  void choose_from_vellumo_menu(std::string_view title, std::string_view direction) {
    const auto before = test_support::shown_window_titles(m_display.name()).size();
    ASSERT_TRUE(test_support::press_keys(m_display.name(), title, {"F10"}));
    // The next keys reach the menu only once GTK has mapped it, as a window of its own.
    bool opened = false;
    for (int i = 0; i < 500 && !opened; ++i) {
      opened = test_support::shown_window_titles(m_display.name()).size() > before;
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(opened) << "F10 opened no menu";
    ASSERT_TRUE(test_support::press_keys(m_display.name(), title, {direction}));
    ASSERT_TRUE(test_support::press_keys(m_display.name(), title, {"Return"}));
  }
  void open_about() {
    ASSERT_NO_FATAL_FAILURE(choose_from_vellumo_menu("Vellumo", "Down"));
    ASSERT_TRUE(test_support::wait_for_window(m_display.name(), ABOUT)) << "the About panel did not open";
  }
  bool program_ended() {
    return test_support::wait_for_window(m_display.name(), "Vellumo", false) &&
           test_support::wait_for_window(m_display.name(), ABOUT, false);
  }

  // The mean brightness of a strip of the menu bar right of its menus, polled until `wanted`
  // says yes or 10 s pass.
  int menu_bar_brightness(bool (*wanted)(int)) {
    int seen = -1;
    for (int i = 0; i < 200; ++i) {
      auto image = test_support::capture_window(m_display.name(), "Vellumo");
      if (image) {
        int sum = 0;
        for (int x = image->width - 200; x < image->width - 100; ++x) sum += brightness(image->at(x, 4));
        seen = sum / 100;
        if (wanted(seen)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }

  void choose_theme(std::string_view theme) {
    const bool chosen = click_in_logo_menu(
        "document.querySelector('button[title=\"Use the " + std::string(theme) + " palette\"]')", "logo.click()");
    ASSERT_TRUE(chosen) << "the logo menu offered no " << theme << " theme";
  }
};

TEST_F(GtkShell, EveryWindowCarriesTheIconAndTheAboutPanelShowsTheLogo) {
  auto icons = test_support::window_icon_sizes(m_display.name(), "Vellumo");
  ASSERT_TRUE(icons) << icons.error();
  EXPECT_EQ(*icons, ICON_SIZES);

  ASSERT_NO_FATAL_FAILURE(open_about());
  auto about_icons = test_support::window_icon_sizes(m_display.name(), ABOUT);
  ASSERT_TRUE(about_icons) << about_icons.error();
  EXPECT_EQ(*about_icons, ICON_SIZES);
  // The logo's dark tile (#241d17) fills most of a 128-pixel logo; a missing-image sign has none.
  // Polled: a loaded machine draws the panel a while after it is mapped.
  int tile = 0;
  for (int i = 0; i < 200 && tile <= 5000; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto about = test_support::capture_window(m_display.name(), ABOUT);
    ASSERT_TRUE(about) << about.error();
    tile = 0;
    for (const auto pixel : about->pixels) tile += pixel == 0x241d17;
  }
  EXPECT_GT(tile, 5000) << "the About panel shows no logo";
  capture_display("desktop-about-dark.png");
  ASSERT_TRUE(test_support::press_keys(m_display.name(), ABOUT, {"Escape"}));
  ASSERT_TRUE(test_support::wait_for_window(m_display.name(), ABOUT, false));
  capture_display("desktop-main-dark.png");
}

TEST_F(GtkShell, CtrlQInTheAboutPanelQuits) {
  ASSERT_NO_FATAL_FAILURE(open_about());
  ASSERT_TRUE(test_support::press_keys(m_display.name(), ABOUT, {"Control_L", "q"}));
  EXPECT_TRUE(program_ended()) << "windows still shown after Ctrl+Q in the About panel";
}

TEST_F(GtkShell, QuitFromTheMenuOfTheWindowBehindTheAboutPanelQuits) {
  ASSERT_NO_FATAL_FAILURE(open_about());
  // Up from the menu's top wraps to its last item, "Quit Vellumo".
  ASSERT_NO_FATAL_FAILURE(choose_from_vellumo_menu("Vellumo", "Up"));
  EXPECT_TRUE(program_ended()) << "windows still shown after Quit Vellumo with the About panel open";
}

TEST_F(GtkShell, TheMenuBarFollowsThePagesTheme) {
  // The page starts dark.
  EXPECT_LT(menu_bar_brightness([](int b) { return b < 100; }), 100);
  ASSERT_NO_FATAL_FAILURE(choose_theme("light"));
  EXPECT_GT(menu_bar_brightness([](int b) { return b > 180; }), 180);
  capture_display("desktop-main-light.png");
  ASSERT_NO_FATAL_FAILURE(open_about());
  capture_display("desktop-about-light.png");
}

}  // namespace
