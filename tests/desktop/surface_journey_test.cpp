// The headline journey in the real program: the scripted model makes a surface over streamed
// rounds (create, write or not, build with a fake bun, install), the person clicks the new tab
// and its page shows at once; and a Stop pressed during a slow build ends the build and the turn.
#include "desktop/chat_session.h"
#include "support/fake_provider_scripts.h"
#include "support/fake_tools.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace {

using nlohmann::json;
using test_support::WEBDRIVER_ELEMENT_KEY;
namespace scripts = test_support::scripts;


// A page as a model writes it after reading surface_write's description: its own markup, and the
// ready message for the view in its address.
constexpr std::string_view WRITTEN_PAGE = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Tiny Notes</title></head>
<body><h1>Tiny Notes</h1><textarea id="note" placeholder="Write a note"></textarea>
<script>
const channel = "vellumo.surface.v1";
const view = new URLSearchParams(location.search).get("view");
addEventListener("load", () => parent.postMessage({ channel, view, control: "vellumo.surface.ready" }, "*"));
</script></body></html>
)HTML";

class SurfaceJourney : public test_support::ChatSession {
 protected:
  std::filesystem::path bundle() const { return m_home / "vellumo-surfaces" / "tiny-notes"; }

  // A bun on which the build task is `build`; the program finds it through VELLUMO_BUN.
  void fake_bun(std::string_view build) {
    const auto bun = test_support::write_script(m_home / "fakes", "bun",
                                                "case \"$1\" in\n"
                                                "  --version) echo 1.1.38 ;;\n"
                                                "  install) echo installed 0 packages ;;\n"
                                                "  run) " + std::string(build) + " ;;\n"
                                                "esac");
    m_extra_env["VELLUMO_BUN"] = bun.string();
  }

  void tool_round(std::string id, std::string name, const json& arguments, std::string text = "") {
    m_fake.on("POST", "/v1/chat/completions",
              scripts::openai_tool_calls({{.id = std::move(id), .name = std::move(name), .argument_pieces = {arguments.dump()}}},
                                         text));
  }

  // The reply has ended and the window lists the new tab.
  void wait_for_tab(std::string_view label) {
    const json done = wait_for(R"JS(
      if (document.querySelector('button[aria-label="Stop the reply"]')) return null;
      const tabs = [...document.querySelectorAll('nav[aria-label=Tabs] [role=tab]')];
      return tabs.some((tab) => tab.textContent.includes(")JS" + std::string(label) + R"JS(")) || null;)JS");
    ASSERT_EQ(done, true) << done.dump();
  }

  // Clicks the tab and answers the frame's first state after loading, and the milliseconds from
  // the click to it, both read in the page.
  json click_tab_and_time(std::string_view label) {
    run("window.__clickedAt = undefined;"
        "document.addEventListener('click', () => { if (window.__clickedAt === undefined) window.__clickedAt = performance.now(); }, true);");
    auto tab = m_driver->command("POST", "/element",
                                 {{"using", "xpath"},
                                  {"value", "//nav[@aria-label='Tabs']/button[@role='tab'][contains(., '" + std::string(label) + "')]"}});
    EXPECT_TRUE(tab) << tab.error();
    if (!tab) return json();
    auto clicked = m_driver->command("POST", "/element/" + (*tab)[WEBDRIVER_ELEMENT_KEY].get<std::string>() + "/click");
    EXPECT_TRUE(clicked) << clicked.error();
    return wait_for(R"JS(
      const frame = document.querySelector('iframe[title=")JS" + std::string(label) + R"JS( — a surface you installed"]');
      if (!frame || frame.dataset.state === "loading" || window.__clickedAt === undefined) return null;
      return { state: frame.dataset.state, ms: performance.now() - window.__clickedAt,
               visible: getComputedStyle(frame).visibility === "visible" };)JS");
  }

  // The frame's first state after loading is ready (never stale, never failed), and it is still
  // ready, the same frame and not a new load, a moment on. The time from the click is printed,
  // not asserted: on an idle machine it is well under 2 s, on a loaded one it is the machine's.
  void expect_shown_at_once(const json& opened, std::string_view label) {
    ASSERT_TRUE(opened.contains("state")) << opened.dump();
    EXPECT_EQ(opened["state"], "ready") << opened.dump();
    EXPECT_EQ(opened["visible"], true) << opened.dump();
    std::cerr << label << " was ready " << opened["ms"].get<double>() << " ms after the click\n";
    const json later = run("return new Promise((resolve) => setTimeout(() => { const frames = document.querySelectorAll("
                           "'iframe[title=\"" + std::string(label) + " — a surface you installed\"]');"
                           " resolve([frames.length, frames[0] && frames[0].dataset.state]); }, 1500));");
    EXPECT_EQ(later, json::array({1, "ready"})) << later.dump();
  }
};

constexpr std::string_view COPY_TO_DIST = "/bin/mkdir -p dist && /bin/cp surface.json index.html dist/ && echo built the bundle";

TEST_F(SurfaceJourney, ASurfaceTheModelWroteShowsItsPageWhenItsTabIsClicked) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  fake_bun(COPY_TO_DIST);
  tool_round("call_1", "surface_create", {{"id", "tiny-notes"}, {"name", "Tiny Notes"}}, "I will make it.");
  tool_round("call_2", "surface_write", {{"bundle", bundle().string()}, {"path", "index.html"}, {"content", WRITTEN_PAGE}});
  tool_round("call_3", "surface_build", {{"folder", bundle().string()}});
  tool_round("call_4", "surface_install", {{"bundle", (bundle() / "dist").string()}});
  m_fake.on("POST", "/v1/chat/completions", scripts::openai_text({"Tiny Notes is in the tab bar."}));
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(send("Make me a tiny notes surface"));
  ASSERT_NO_FATAL_FAILURE(wait_for_tab("Tiny Notes"));
  keep_screenshot("desktop-journey-chat.png");
  EXPECT_EQ(m_fake.requests().size(), 5u);

  expect_shown_at_once(click_tab_and_time("Tiny Notes"), "Tiny Notes");
  capture_display("desktop-journey-written-surface.png");
}

TEST_F(SurfaceJourney, AScaffoldedSurfaceInstalledWithNoEditShowsItsPage) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  fake_bun(COPY_TO_DIST);
  tool_round("call_1", "surface_create", {{"id", "tiny-notes"}, {"name", "Tiny Notes"}});
  tool_round("call_2", "surface_build", {{"folder", bundle().string()}});
  tool_round("call_3", "surface_install", {{"bundle", (bundle() / "dist").string()}});
  m_fake.on("POST", "/v1/chat/completions", scripts::openai_text({"Installed as it was scaffolded."}));
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(send("Scaffold a tiny notes surface and install it"));
  ASSERT_NO_FATAL_FAILURE(wait_for_tab("Tiny Notes"));

  expect_shown_at_once(click_tab_and_time("Tiny Notes"), "Tiny Notes");
  capture_display("desktop-journey-scaffolded-surface.png");
}

TEST_F(SurfaceJourney, StopDuringASlowBuildEndsTheBuildAndTheTurn) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  const auto repo = m_home / "slow-surface";
  const auto pid_file = m_home / "build.pid";
  test_support::write_file(repo / "surface.json", R"({"id":"slow","name":"Slow","version":"1.0.0","entry":"index.html"})");
  fake_bun("echo $$ > " + pid_file.string() + "; exec /bin/sleep 60");
  tool_round("call_1", "surface_build", {{"folder", repo.string()}}, "Building it now.");
  m_fake.on("POST", "/v1/chat/completions", scripts::openai_text({"this must never be asked for"}));
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(send("Build my slow surface"));
  for (int i = 0; i < 3000 && test_support::read_file(pid_file).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string pid = test_support::read_file(pid_file);
  ASSERT_FALSE(pid.empty()) << "the build task never started";

  // The stopping line lasts only until the build has ended, so the page keeps the first one seen.
  run("window.__stopping = null; new MutationObserver(() => {"
      "  const line = document.querySelector('[data-testid=stopping]');"
      "  if (line && window.__stopping === null) window.__stopping = line.textContent;"
      "}).observe(document.body, { subtree: true, childList: true, characterData: true });");
  const std::string stop = element("button[aria-label='Stop the reply']");
  ASSERT_FALSE(stop.empty());
  ASSERT_TRUE(m_driver->command("POST", "/element/" + stop + "/click"));

  EXPECT_TRUE(test_support::ends_within(std::stoll(pid), std::chrono::seconds(5))) << "the build still runs";
  const json closed = wait_for(R"JS(
    if (document.querySelector('button[aria-label="Stop the reply"]')) return null;
    return window.__stopping;)JS");
  EXPECT_EQ(closed, "Stopping — waiting for surface_build to end. Nothing new starts after it.") << closed.dump();
  keep_screenshot("desktop-journey-stopped.png");
  EXPECT_EQ(m_fake.requests().size(), 1u) << "a model call started after Stop";
  const std::string log = test_support::read_file(m_home / "vellumo-home" / "logs" / "surface-builds" / "slow-surface.log");
  EXPECT_NE(log.find("=== you pressed Stop, so Vellumo stopped this step"), std::string::npos) << log;
}

}  // namespace
