// Installed surfaces in the real program: served to sandboxed frames from "vellumo-surface",
// each surface on its own origin, none of them reaching the bridge, the page or each other.
#include "desktop/desktop_session.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A surface's entry page that tries the bridge, the page, the first sibling frame and demo's
// files, then tells the page what it got.
constexpr std::string_view FRAME_PROBE_PAGE = R"HTML(<!doctype html><title>probe</title><script>
(async () => {
  const r = { origin: location.origin };
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vellumoBridge;
  r.handler_visible = !!handler;
  try { r.reply = String(await handler.postMessage(JSON.stringify({ token: "", cmd: "palette_schema", args: {} }))); }
  catch (e) { r.reply = "threw " + e; }
  try { r.parent = typeof parent.__VELLUMO_SHELL__.invoke; } catch (e) { r.parent = e.name; }
  try { r.sibling = parent.frames[0].document.title; } catch (e) { r.sibling = e.name; }
  r.demo_secret = await fetch("vellumo-surface://demo/secret.json").then((a) => a.text(), (e) => e.name);
  parent.postMessage(JSON.stringify(r), "*");
})();
</script>)HTML";

class SurfaceFrames : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (!ready()) return;
    install("demo");
    install("other");
    if (ready()) start();
  }
  // A probe page under the surface id, installed through the real install path.
  void install(std::string_view id) {
    const auto bundle = surface_test::make_bundle(m_home, id, "", std::string(id) + "-bundle");
    surface_test::write_file(bundle / "index.html", FRAME_PROBE_PAGE);
    surface_test::write_file(bundle / "secret.json", R"({"of":")" + std::string(id) + R"("})");
    install_surface(bundle);
  }
};

TEST_F(SurfaceFrames, EachSurfaceLoadsOnItsOwnOriginAndReachesNothingElse) {
  const json demo = run(test_support::open_frame("vellumo-surface://demo/index.html?view=v1"));
  EXPECT_EQ(demo["origin"], "vellumo-surface://demo") << demo.dump();
  EXPECT_EQ(demo["handler_visible"], true) << "the probe proves nothing if it cannot see the handler";
  EXPECT_EQ(demo["reply"], R"({"error":"this frame cannot reach Vellumo — the message was refused"})");
  EXPECT_EQ(demo["parent"], "SecurityError");
  EXPECT_EQ(demo["demo_secret"], R"({"of":"demo"})") << "a surface reads its own files";

  const json other = run(test_support::open_frame("vellumo-surface://other/index.html?view=v2"));
  EXPECT_EQ(other["origin"], "vellumo-surface://other") << other.dump();
  EXPECT_EQ(other["sibling"], "SecurityError") << "one surface read another's document";
  EXPECT_EQ(other["demo_secret"], "TypeError") << "one surface read another's files";
  EXPECT_EQ(run("try { return window.__frames[0].contentDocument === null; } catch (e) { return e.name; }"), true);
}

TEST_F(SurfaceFrames, ThePageReadsTheStatusOfAnEntryAcrossOrigins) {
  EXPECT_EQ(run("return fetch('vellumo-surface://localhost/demo/index.html').then((r) => "
                "[r.status, r.headers.get('content-type')])"),
            json({200, "text/html; charset=utf-8"}));
  EXPECT_EQ(run("return fetch('vellumo-surface://demo/missing.html').then(async (r) => [r.status, await r.text()])"),
            json({404, "'missing.html' is not in surface 'demo'"}));
  EXPECT_EQ(run("return fetch('vellumo-surface://absent/index.html').then((r) => r.status)"), 404);
}

TEST_F(SurfaceFrames, AFrameCannotNavigateToTheProgramsOwnPage) {
  run(test_support::open_frame("vellumo-surface://demo/index.html"));
  // Were the page allowed in a frame, the frame would share the top's origin and its document.
  const json reached = run(R"JS(return new Promise((resolve) => {
      const frame = window.__frames[0];
      frame.contentWindow.location.href = "vellumo-app://localhost/index.html";
      setTimeout(() => { try { resolve(frame.contentDocument === null ? "kept out" : "reached"); }
                         catch (e) { resolve(e.name); } }, 1500);
    }))JS");
  EXPECT_EQ(reached, "kept out");
}

}  // namespace
