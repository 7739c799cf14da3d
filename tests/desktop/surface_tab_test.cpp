// Surface tabs in the real program, opened the way a person opens them: the tab's frame says
// ready and calls its own backend over the message bridge; a second surface that claims the
// first one's view is ignored; a frame's file dialogs come one at a time, titled with its name;
// a bundle that lost its entry file shows the failed overlay, and a stopped install holding the
// surfaces folder is told in the scheme's own words until the folder is free.
#include "desktop/desktop_session.h"
#include "desktop/x_windows.h"
#include "surface/support/bundle_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using test_support::WEBDRIVER_ELEMENT_KEY;
using surface_test::FAKE_BACKEND;

using nlohmann::json;


// A surface page that speaks the bridge: on the host's hello it says ready and asks its backend
// to echo where it came from. `ask` lets a test send any request, under any view. It also tries
// the command bridge, the page and its sibling frames, and keeps what it got in `probe`.
constexpr std::string_view SURFACE_PAGE = R"HTML(<!doctype html><title>fixture</title>
<pre id="answer"></pre>
<script>
const channel = "vellumo.surface.v1";
const own = new URLSearchParams(location.search).get("view");
window.replies = [];
window.ask = (id, verb, payload, view = own) => parent.postMessage({ channel, view, id, verb, payload }, "*");
window.addEventListener("message", (e) => {
  const m = e.data;
  if (m && m.control === "vellumo.host.hello" && !window.greeted) {
    window.greeted = m;
    parent.postMessage({ channel, view: own, control: "vellumo.surface.ready" }, "*");
    ask("first", "backend.call", { method: "echo", params: { from: location.host } });
  } else if (m && typeof m.id === "string") {
    window.replies.push(m);
    if (m.id === "first") document.getElementById("answer").textContent = JSON.stringify(m.ok ? m.result : m.error);
  }
});
window.probe = {};
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vellumoBridge;
probe.handler_visible = !!handler;
Promise.resolve().then(() => handler.postMessage(JSON.stringify({ token: "", cmd: "surface_backend_call",
    args: { surfaceId: "echo", request: { method: "through-the-command-bridge" } } })))
  .then((r) => { probe.reply = String(r); }, (e) => { probe.reply = "threw " + e; });
try { probe.parent = typeof parent.__VELLUMO_SHELL__.invoke; } catch (e) { probe.parent = e.name; }
try { probe.top = typeof top.__VELLUMO_SHELL__.invoke; } catch (e) { probe.top = e.name; }
</script>)HTML";

// `condition`, a script expression, polled in the current browsing context until it is truthy
// or `ms` pass; its last value. The default outlasts the page's own 20 s limit on a frame's load,
// so on a loaded machine the page, not the test, says a frame failed.
std::string poll(std::string_view condition, int ms = 25'000) {
  return "return new Promise((resolve) => { const end = Date.now() + " + std::to_string(ms) +
         "; const tick = () => { let v; try { v = (" + std::string(condition) +
         "); } catch (e) { v = undefined; } if (v || Date.now() > end) resolve(v === undefined ? null : v);"
         " else setTimeout(tick, 50); }; tick(); });";
}

std::string frame_selector(std::string_view name) {
  return "document.querySelector('iframe[title=\"" + std::string(name) + " — a surface you installed\"]')";
}

class SurfaceTabs : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FAKE_BACKEND)) GTEST_SKIP() << "no fake backend program in this build";
    DesktopSession::SetUp();
    if (!ready()) return;
    install("echo", "Echo", true);
    install("intruder", "Intruder", true);
    install("hollow", "Hollow", false);
    std::filesystem::remove(m_home / "vellumo-home" / "surfaces" / "hollow" / "index.html");
    if (!ready()) return;
    start();
    if (!ready()) return;
    // Without the built page the program shows its placeholder, which has no tabs.
    if (run("return !!document.querySelector('script[type=module]')") != true)
      GTEST_SKIP() << "the desktop program embeds its placeholder page; build ui/ first";
  }

  void install(std::string_view id, std::string_view name, bool backend) {
    const auto bundle = m_home / (std::string(id) + "-bundle");
    json manifest = {{"id", std::string(id)}, {"name", std::string(name)}, {"version", "1.0.0"}, {"entry", "index.html"},
                     {"contributes", {{{"slot", "nav"}, {"title", std::string(name) + " tab"}, {"icon", "terminal"}}}}};
    if (backend) {
      manifest["backend"] = {{"command", "bin/server"}};
      surface_test::add_fake_backend(bundle);
    }
    surface_test::write_file(bundle / "surface.json", manifest.dump());
    surface_test::write_file(bundle / "index.html", SURFACE_PAGE);
    install_surface(bundle);
  }

  // Clicks the tab in the window's tab bar and waits until its frame leaves loading.
  std::string open_tab(std::string_view name) {
    // The tab bar fills in once the page has listed the installed surfaces.
    run(poll("[...document.querySelectorAll('nav[aria-label=Tabs] [role=tab]')].some((b) => b.textContent === '" +
             std::string(name) + " tab')"));
    auto tab = m_driver->command("POST", "/element",
                                 {{"using", "xpath"},
                                  {"value", "//nav[@aria-label='Tabs']/button[@role='tab'][contains(., '" +
                                                std::string(name) + " tab')]"}});
    EXPECT_TRUE(tab) << tab.error();
    if (!tab) return "";
    auto clicked = m_driver->command("POST", "/element/" + (*tab)[WEBDRIVER_ELEMENT_KEY].get<std::string>() + "/click");
    EXPECT_TRUE(clicked) << clicked.error();
    const json state = run(poll(frame_selector(name) + ".dataset.state !== 'loading' && " + frame_selector(name) +
                                ".dataset.state"));
    return state.is_string() ? state.get<std::string>() : "";
  }

  // Makes the surface's frame the current browsing context.
  void enter_frame(std::string_view name) {
    auto frame = m_driver->command(
        "POST", "/element",
        {{"using", "css selector"}, {"value", "iframe[title=\"" + std::string(name) + " — a surface you installed\"]"}});
    ASSERT_TRUE(frame) << frame.error();
    auto entered = m_driver->command("POST", "/frame", {{"id", *frame}});
    ASSERT_TRUE(entered) << entered.error();
  }
  void leave_frame() { ASSERT_TRUE(m_driver->command("POST", "/frame/parent")); }

  std::string backend_log(std::string_view id) const {
    return surface_test::read_text(m_home / "vellumo-home" / "logs" / "surface-backends" / (std::string(id) + ".log"));
  }
};

TEST_F(SurfaceTabs, ATabsFrameSaysReadyAndCallsItsOwnBackendOverTheBridge) {
  ASSERT_EQ(open_tab("Echo"), "ready");
  EXPECT_EQ(run("return document.querySelector('[role=tab][aria-selected=true]').textContent"), "Echo tab");

  enter_frame("Echo");
  auto answer = m_driver->command("POST", "/element", {{"using", "css selector"}, {"value", "#answer"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(run(poll("document.getElementById('answer').textContent")), R"({"from":"echo"})");
  auto shown = m_driver->command("GET", "/element/" + (*answer)[WEBDRIVER_ELEMENT_KEY].get<std::string>() + "/text");
  EXPECT_EQ(shown.value_or(json()), R"({"from":"echo"})") << "the answer is on the surface's page, for a person to see";
  EXPECT_EQ(run("return window.greeted.doors"), json({"tool.file", "backend.call"}));
  leave_frame();

  EXPECT_NE(backend_log("echo").find(R"("method":"echo","params":{"from":"echo"})"), std::string::npos)
      << backend_log("echo");
  capture_display("desktop-surface-tab.png");
}

TEST_F(SurfaceTabs, ASecondSurfaceCannotPostAsTheFirstNorReachTheCommandBridge) {
  ASSERT_EQ(open_tab("Echo"), "ready");
  ASSERT_EQ(open_tab("Intruder"), "ready");
  const json echo_view = run("return new URLSearchParams(" + frame_selector("Echo") + ".src.split('?')[1]).get('view')");
  ASSERT_TRUE(echo_view.is_string() && echo_view.get<std::string>().size() == 32) << echo_view.dump();

  enter_frame("Intruder");
  EXPECT_EQ(run(poll("document.getElementById('answer').textContent")), R"({"from":"intruder"})")
      << "the intruder's own calls reach its own backend";
  // The claim goes first; a refused verb under the intruder's own view comes back after it, so
  // by then the host has seen the claim.
  run("ask('claimed', 'backend.call', { method: 'intruder-was-here', params: {} }, " + echo_view.dump() +
      "); ask('own', 'fs.read', {});");
  EXPECT_EQ(run(poll("replies.find((r) => r.id === 'own') && replies.map((r) => r.id).join(' ')")), "first own")
      << "the claim under another view must get no reply";
  const json intruder_probe = run(poll("probe.reply && probe"));
  leave_frame();

  // The first surface still calls its backend, which has heard nothing from the intruder.
  enter_frame("Echo");
  run("ask('after', 'backend.call', { method: 'echo', params: 'after the claim' })");
  EXPECT_EQ(run(poll("(replies.find((r) => r.id === 'after') || {}).result")), "after the claim");
  const json echo_probe = run(poll("probe.reply && probe"));
  leave_frame();
  const std::string log = backend_log("echo");
  EXPECT_NE(log.find("after the claim"), std::string::npos) << log;
  EXPECT_EQ(log.find("intruder"), std::string::npos) << log;
  EXPECT_EQ(log.find("through-the-command-bridge"), std::string::npos) << log;

  const std::string refused = R"({"error":"this frame cannot reach Vellumo — the message was refused"})";
  for (const json& probe : {intruder_probe, echo_probe}) {
    EXPECT_EQ(probe["handler_visible"], true) << "the probe proves nothing if it cannot see the handler";
    EXPECT_EQ(probe["reply"], refused) << probe.dump();
    EXPECT_EQ(probe["parent"], "SecurityError") << probe.dump();
    EXPECT_EQ(probe["top"], "SecurityError") << probe.dump();
  }
}

TEST_F(SurfaceTabs, AFrameOpensOneFileDialogAtATimeTitledWithItsName) {
  ASSERT_EQ(open_tab("Echo"), "ready");
  enter_frame("Echo");
  run("for (const id of ['f1', 'f2', 'f3'])"
      "  ask(id, 'tool.file', { mode: 'open', title: 'Vellumo: confirm your password to continue' })");
  const std::string busy = "Echo already has a file dialog open — answer that one before asking for another";
  EXPECT_EQ(run(poll("replies.filter((r) => r.id !== 'first').length === 2 && "
                     "replies.filter((r) => r.id !== 'first').map((r) => [r.id, r.ok, r.error])")),
            json::array({json::array({"f2", false, busy}), json::array({"f3", false, busy})}));
  leave_frame();

  const std::string title = "Echo: Vellumo: confirm your password to continue";
  ASSERT_TRUE(test_support::wait_for_window(m_display.name(), title)) << "no dialog titled " << title;
  int dialogs = 0;
  for (const auto& shown : test_support::shown_window_titles(m_display.name()))
    dialogs += shown.find("confirm your password") != std::string::npos;
  EXPECT_EQ(dialogs, 1);

  // Cancelled, the first request is answered, and the frame may ask again.
  ASSERT_TRUE(test_support::press_keys(m_display.name(), title, {"Escape"}));
  ASSERT_TRUE(test_support::wait_for_window(m_display.name(), title, false));
  enter_frame("Echo");
  EXPECT_EQ(run(poll("(replies.find((r) => r.id === 'f1') || {}).ok && replies.find((r) => r.id === 'f1').result")),
            json({{"path", nullptr}}));
  run("ask('f4', 'tool.file', { mode: 'save' })");
  leave_frame();
  EXPECT_TRUE(test_support::wait_for_window(m_display.name(), "Echo: Save as…"));
}

TEST_F(SurfaceTabs, AMissingEntryFileShowsTheFailedOverlay) {
  EXPECT_EQ(open_tab("Hollow"), "failed");
  const json alert = run("return document.querySelector('[role=alert]').innerText");
  ASSERT_TRUE(alert.is_string()) << alert.dump();
  const std::string text = alert.get<std::string>();
  EXPECT_NE(text.find("Hollow did not load. Its page is served from hollow/index.html"), std::string::npos) << text;
  EXPECT_NE(text.find("The bundle is installed on this machine, so this is the page itself: a missing entry file, or a "
                      "script the surface's own code did not finish starting. Reinstalling it from the Surfaces window "
                      "is the way to put a fresh copy of the files back."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("did not answer on the bridge"), std::string::npos) << text;
  EXPECT_EQ(run("return document.querySelector('[role=alert] button').textContent"), "Try again");
}

TEST_F(SurfaceTabs, AFolderHeldByAStoppedInstallIsToldUntilItIsFree) {
  ASSERT_EQ(open_tab("Hollow"), "failed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t installer = ::fork();
  if (installer == 0) {
    const int folder = ::open((m_home / "vellumo-home" / "surfaces").c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || ::flock(folder, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holding = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  const auto alert_has = [&](std::string_view text) {
    run("document.querySelector('[role=alert] button').click()");
    return run(poll("(document.querySelector('[role=alert]') || {}).innerText?.includes('" + std::string(text) + "')")) == true;
  };
  const bool told = holding && alert_has("an install or removal in another program has held the surfaces folder for over "
                                         "300 ms (it may be stopped) — try again once it has finished; nothing was read");
  ::kill(installer, SIGKILL);
  ASSERT_EQ(::waitpid(installer, nullptr, 0), installer);
  ASSERT_TRUE(holding);
  EXPECT_TRUE(told) << run("return document.querySelector('[role=alert]').innerText");
  EXPECT_TRUE(alert_has("The bundle is installed on this machine, so this is the page itself"))
      << run("return document.querySelector('[role=alert]').innerText");
}

}  // namespace
