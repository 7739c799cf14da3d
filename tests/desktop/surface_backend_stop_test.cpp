// The real program stops surface backends with their windows: closing a window ends its own
// backend processes and leaves the others running; quitting or the end of the program leaves
// none. Each backend's log says why it was stopped.
#include "desktop/desktop_session.h"
#include "desktop/x_windows.h"
#include "surface/backend/backends.h"
#include "support/process_table.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using surface_test::FAKE_BACKEND;

using nlohmann::json;
using surface::backend::BackendScope;
using test_support::ends_within;
using test_support::process_running;


constexpr std::string_view PID_CALL =
    "return window.__VELLUMO_SHELL__.invoke('surface_backend_call', {surfaceId: 'echo', request: ['pid']})";

class SurfaceBackendStops : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FAKE_BACKEND)) GTEST_SKIP() << "no fake backend program in this build";
    DesktopSession::SetUp();
    if (!ready()) return;
    const auto bundle = surface_test::make_bundle(m_home, "echo", R"(,"backend":{"command":"bin/server"})");
    surface_test::add_fake_backend(bundle);
    install_surface(bundle);
    if (ready()) start();
  }
  std::int64_t backend_pid() {
    auto pid = m_driver->script(std::string(PID_CALL));
    EXPECT_TRUE(pid && pid->is_number_integer()) << (pid ? pid->dump() : pid.error());
    return pid && pid->is_number_integer() ? pid->get<std::int64_t>() : 0;
  }
  // A second window, "window-2", current in the driver, with its own running backend.
  std::int64_t open_window_2_with_backend() {
    auto opened = m_driver->command("POST", "/window/new", {{"type", "window"}});
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return 0;
    EXPECT_TRUE(m_driver->command("POST", "/window", {{"handle", (*opened)["handle"]}}));
    EXPECT_TRUE(m_driver->command("POST", "/url", {{"url", "vellumo-app://localhost/index.html"}}));
    EXPECT_EQ(m_driver->script("return window.__VELLUMO_SHELL__.label").value_or(json()), "window-2");
    return backend_pid();
  }
  std::string log_of(std::string_view window) const {
    const surface::backend::SurfaceBackends paths(m_home / "vellumo-home" / "logs" / "surface-backends");
    return surface_test::read_text(paths.log_path("echo", BackendScope::make(window)));
  }
  // The log is written after the process has been killed, so it may lag behind its end.
  bool log_says(std::string_view window, std::string_view text) const {
    for (int i = 0; i < 150; ++i) {
      if (log_of(window).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(SurfaceBackendStops, ClosingAWindowStopsOnlyItsOwnBackendsAndNoneOutlivesTheProgram) {
  const auto main_window = m_driver->command("GET", "/window");
  ASSERT_TRUE(main_window) << main_window.error();
  const std::int64_t main_pid = backend_pid();
  ASSERT_GT(main_pid, 0);

  const std::int64_t second_pid = open_window_2_with_backend();
  ASSERT_GT(second_pid, 0);
  EXPECT_NE(second_pid, main_pid) << "each window has its own backend process";

  ASSERT_TRUE(m_driver->command("DELETE", "/window"));
  EXPECT_TRUE(ends_within(second_pid, std::chrono::seconds(3))) << "the closed window's backend still runs";
  EXPECT_TRUE(process_running(main_pid)) << "closing one window stopped another's backend";
  EXPECT_TRUE(log_says("window-2", "its window was closed")) << log_of("window-2");

  // The driver's end closes the last window, which ends the program too.
  ASSERT_TRUE(m_driver->command("POST", "/window", {{"handle", *main_window}}));
  m_driver->end_session();
  m_driver.reset();
  EXPECT_TRUE(ends_within(main_pid, std::chrono::seconds(5))) << "a backend outlived the program";
  EXPECT_NE(log_of("main").find("# stopped"), std::string::npos) << log_of("main");
}

}  // namespace

TEST_F(SurfaceBackendStops, QuittingStopsTheBackendsOfEveryWindowAndEachLogSaysSo) {
  const std::int64_t main_pid = backend_pid();
  ASSERT_GT(main_pid, 0);
  const std::int64_t second_pid = open_window_2_with_backend();
  ASSERT_GT(second_pid, 0);

  // "Quit Vellumo" by its key, pressed at the display as a person would.
  auto quit = test_support::press_keys(m_display.name(), "Vellumo", {"Control_L", "q"});
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_TRUE(ends_within(main_pid, std::chrono::seconds(5))) << "main's backend outlived the quit";
  EXPECT_TRUE(ends_within(second_pid, std::chrono::seconds(5))) << "window-2's backend outlived the quit";
  for (const auto window : {"main", "window-2"})
    EXPECT_TRUE(log_says(window, "Vellumo is shutting down")) << window << ": " << log_of(window);
}
