// A surface's page storage in the real program, across a real restart on the same data folder:
// the main page's own storage is kept; a surface tab's frame, on an origin other than its page's,
// gets storage the engine keeps for one run only, as the notes where the model writes pages say;
// no other surface can read it.
#include "desktop/desktop_session.h"
#include "desktop/x_windows.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using test_support::WEBDRIVER_ELEMENT_KEY;
using nlohmann::json;

// A page as a model writes a notes page: it keeps its note in localStorage and shows it, and
// can keep one in IndexedDB too.
constexpr std::string_view NOTES_PAGE = R"HTML(<!doctype html><title>notes</title>
<style>body { font: 28px sans-serif; color: #eee; background: #223; }</style>
<p>Kept note: <b id="note"></b></p><script>
const channel = "vellumo.surface.v1";
const view = new URLSearchParams(location.search).get("view");
window.keep = (text) => { localStorage.setItem("note", text); show(); };
const show = () => { document.getElementById("note").textContent = localStorage.getItem("note") ?? "(none)"; };
show();
const database = () => new Promise((resolve, reject) => {
  const opening = indexedDB.open("notes", 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore("notes");
  opening.onsuccess = () => resolve(opening.result);
  opening.onerror = () => reject(opening.error);
});
window.keep_in_database = async (text) => {
  const store = (await database()).transaction("notes", "readwrite");
  store.objectStore("notes").put(text, "note");
  await new Promise((resolve) => { store.oncomplete = resolve; });
};
window.read_database = async () => {
  const reading = (await database()).transaction("notes").objectStore("notes").get("note");
  return new Promise((resolve) => { reading.onsuccess = () => resolve(reading.result ?? null); });
};
addEventListener("load", () => parent.postMessage({ channel, view, control: "vellumo.surface.ready" }, "*"));
</script>)HTML";

// `condition` polled in the current browsing context until it is truthy or 25 s pass.
std::string poll_until(std::string_view condition) {
  return "return new Promise((resolve) => { const end = Date.now() + 25000; const tick = () => { let v; try { v = (" +
         std::string(condition) +
         "); } catch (e) { v = undefined; } if (v || Date.now() > end) resolve(v === undefined ? null : v);"
         " else setTimeout(tick, 50); }; tick(); });";
}

std::string tab_frame(std::string_view name) {
  return "iframe[title=\"" + std::string(name) + " — a surface you installed\"]";
}

std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether every process started for this home (the program and the engine's own) has ended
// within `limit`; the driver, started with the same home, does not count.
bool program_ended(const std::filesystem::path& home, std::chrono::seconds limit) {
  const std::string mark = "HOME=" + home.string();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    bool running = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      if (read_file_text(entry.path() / "comm").starts_with("WebKitWebDriver")) continue;
      running = ('\0' + read_file_text(entry.path() / "environ")).find('\0' + mark + '\0') != std::string::npos;
      if (running) break;
    }
    if (!running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class SurfaceStorage : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (!ready()) return;
    install("notes", "Notes");
    install("other", "Other");
    if (!ready()) return;
    start_with_page();
  }
  void start_with_page() {
    start();
    if (ready() && run("return !!document.querySelector('script[type=module]')") != true)
      GTEST_SKIP() << "the desktop program embeds its placeholder page; build ui/ first";
  }
  void install(std::string_view id, std::string_view name) {
    const auto bundle = m_home / (std::string(id) + "-bundle");
    const json manifest = {{"id", std::string(id)}, {"name", std::string(name)}, {"version", "1.0.0"},
                           {"entry", "index.html"},
                           {"contributes", {{{"slot", "nav"}, {"title", std::string(name)}, {"icon", "generic"}}}}};
    surface_test::write_file(bundle / "surface.json", manifest.dump());
    surface_test::write_file(bundle / "index.html", NOTES_PAGE);
    install_surface(bundle);
  }

  // Opens the surface's tab as a person does and makes its frame the current browsing context.
  void enter_tab(std::string_view name) {
    run(poll_until("[...document.querySelectorAll('nav[aria-label=Tabs] [role=tab]')].some((b) => b.textContent === '" +
                   std::string(name) + "')"));
    auto tab = m_driver->command(
        "POST", "/element",
        {{"using", "xpath"}, {"value", "//nav[@aria-label='Tabs']/button[@role='tab'][. = '" + std::string(name) + "']"}});
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(m_driver->command("POST", "/element/" + (*tab)[WEBDRIVER_ELEMENT_KEY].get<std::string>() + "/click"));
    ASSERT_EQ(run(poll_until("document.querySelector('" + tab_frame(name) + "').dataset.state === 'ready'")), true);
    auto frame = m_driver->command("POST", "/element", {{"using", "css selector"}, {"value", tab_frame(name)}});
    ASSERT_TRUE(frame) << frame.error();
    ASSERT_TRUE(m_driver->command("POST", "/frame", {{"id", *frame}}));
  }
  void leave_tab() { ASSERT_TRUE(m_driver->command("POST", "/frame/parent")); }

  // Quits as a person does, by the menu's key, and waits until the program and its engine are gone.
  void quit_and_restart() {
    auto quit = test_support::press_keys(m_display.name(), "Vellumo", {"Control_L", "q"});
    ASSERT_TRUE(quit) << quit.error();
    ASSERT_TRUE(program_ended(m_home.path(), std::chrono::seconds(20))) << "the program did not end after its quit";
    m_driver.reset();
    start_with_page();
  }
};

TEST_F(SurfaceStorage, ThePagesOwnStorageOutlivesARestartAndAFramesLastsOneRunUnreadByOthers) {
  run("localStorage.setItem('vellumo.theme', 'light')");
  enter_tab("Notes");
  run("keep('bring the blue folder')");
  run("return keep_in_database('the blue folder, in a database')");
  EXPECT_EQ(run("return localStorage.getItem('note')"), "bring the blue folder");
  leave_tab();
  enter_tab("Other");
  EXPECT_EQ(run("return localStorage.getItem('note')"), nullptr) << "one surface read another's page storage";
  EXPECT_EQ(run("return read_database()"), nullptr) << "one surface read another's database";
  run("keep('the other one')");
  leave_tab();
  enter_tab("Notes");
  EXPECT_EQ(run("return localStorage.getItem('note')"), "bring the blue folder") << "kept while the program runs";
  EXPECT_EQ(run("return read_database()"), "the blue folder, in a database");
  leave_tab();
  capture_display("desktop-surface-storage-before-restart.png");

  quit_and_restart();
  if (!ready()) return;
  EXPECT_EQ(run("return [localStorage.getItem('vellumo.theme'), document.documentElement.getAttribute('data-theme')]"),
            json({"light", "light"}))
      << "the main page's own storage did not survive the restart";
  enter_tab("Notes");
  const std::string_view stale_notes =
      "the engine now keeps a frame's storage across runs: surface_write's description, the scaffold's notes and "
      "the README's limits say it does not";
  EXPECT_EQ(run("return localStorage.getItem('note')"), nullptr) << stale_notes;
  EXPECT_EQ(run("return read_database()"), nullptr) << stale_notes;
  leave_tab();
  capture_display("desktop-surface-storage-after-restart.png");
}

}  // namespace
