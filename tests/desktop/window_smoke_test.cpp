// The real desktop program under Xvfb, driven through WebKit's own WebDriver: the main window,
// the page's bridge, and a sub-frame that must not reach it.
#include "desktop/desktop_session.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>


namespace {

using nlohmann::json;

// A page served as an installed surface's file and shown in a sandboxed frame without
// allow-same-origin (an opaque origin, as a surface frame is cross-origin), which tries every way
// to the bridge it can see and reports what it got back. The page's policy lets no inline or
// srcdoc frame run script, so the probe comes from the surface scheme as a surface's page does.
constexpr std::string_view PROBE_PAGE = R"HTML(<!doctype html><script>
  const results = {};
  const tries = [];
  const handler = window.webkit && window.webkit.messageHandlers.vellumoBridge;
  results.handler_visible = !!handler;
  const attempt = (name, body) => tries.push(Promise.resolve()
    .then(() => handler.postMessage(body))
    .then((reply) => { results[name] = String(reply); }, (e) => { results[name] = "threw " + e; }));
  attempt("guessed", JSON.stringify({ token: "0".repeat(64), cmd: "palette_schema", args: {} }));
  attempt("empty", JSON.stringify({ token: "", cmd: "palette_schema", args: {} }));
  attempt("none", JSON.stringify({ cmd: "palette_schema", args: {} }));
  attempt("raw", "palette_schema");
  attempt("cut short", JSON.stringify({ token: "0".repeat(64), cmd: "chat_read_context_file", args: { path: "\ud800" } }));
  try { results.parent = typeof parent.__VELLUMO_SHELL__.invoke; } catch (e) { results.parent = e.name; }
  try { results.top = typeof top.__VELLUMO_SHELL__; } catch (e) { results.top = e.name; }
  results.own = typeof window.__VELLUMO_SHELL__;
  Promise.all(tries).then(() => parent.postMessage(JSON.stringify(results), "*"));
</script>)HTML";

constexpr std::string_view PROBE = R"JS(
  return new Promise((resolve) => {
    window.addEventListener("message", (e) => resolve(e.data), { once: true });
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.src = "vellumo-surface://probe/index.html";
    document.body.appendChild(frame);
  }).then(JSON.parse);
)JS";

class DesktopWindow : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (!ready()) return;
    const auto bundle = surface_test::make_bundle(m_home, "probe", "", "probe-bundle");
    surface_test::write_file(bundle / "index.html", PROBE_PAGE);
    install_surface(bundle);
    if (ready()) start();
  }
};

TEST_F(DesktopWindow, OpensMainAndAnswersCommandsThroughThePageBridge) {
  EXPECT_EQ(m_driver->command("GET", "/title").value_or(json()), "Vellumo");
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.label"), "main");
  const json rect = m_driver->command("GET", "/window/rect").value_or(json::object());
  EXPECT_EQ(rect.value("width", 0), 1440) << rect.dump();
  EXPECT_GE(rect.value("height", 0), 900) << rect.dump();
  // The page came with its first frame built in, and the page took that frame over as it was.
  EXPECT_EQ(run("return document.documentElement.getAttribute('data-first-frame') + ' ' + "
                "document.getElementById('root').hasAttribute('data-first-frame')"),
            "shown true");

  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.invoke('palette_schema').then((s) => s.builtin_id)"), "vellumo");
  const auto rejection = [&](const std::string& call) {
    return run("return window.__VELLUMO_SHELL__." + call + ".then((v) => 'resolved ' + JSON.stringify(v), (e) => e)");
  };
  EXPECT_EQ(rejection("invoke('chat_threads_listx')"), "Command chat_threads_listx not found");
  EXPECT_EQ(rejection("invoke('chat_read_context_file', {pathx: 'a'})"),
            "invalid args `path` for command `chat_read_context_file`: command chat_read_context_file missing "
            "required key path");
  EXPECT_EQ(rejection("invoke('settings_window_open', {destination: 'Model'})"), "unknown settings window: Model");
  // Arguments nested past 128 levels are refused before anything copies them, and the window
  // keeps answering. The page's own arguments that do not read are refused by their key, never
  // with the text for a stranger.
  EXPECT_EQ(rejection("invoke('chat_read_context_file', {path: (() => { let v = 1; for (let i = 0; i < 1000; i++) v = "
                      "[v]; return v; })()})"),
            "invalid args `path` for command `chat_read_context_file`: nesting is deeper than 128 levels");
  for (const char* call : {"invoke('chat_read_context_file', {path: '\\ud800'})",
                           "invoke('surface_backend_call', {surfaceId: 'probe', request: {method: 'm', params: ['\\udc00']}})"}) {
    const json refused = rejection(call);
    ASSERT_TRUE(refused.is_string()) << refused.dump();
    const auto& text = refused.get_ref<const std::string&>();
    EXPECT_TRUE(text.starts_with("invalid args `path` for command `chat_read_context_file`: ") ||
                text.starts_with("invalid args `request` for command `surface_backend_call`: "))
        << text;
    EXPECT_NE(text.find("invalid string: surrogate"), std::string::npos) << text;
  }
  EXPECT_EQ(rejection("shell('update_download_and_install')"),
            "invalid args `version` for command `update_download_and_install`: command update_download_and_install "
            "missing required key version");
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.shell('update_cancel')"), false);

  // The page's own events come back through listen.
  EXPECT_EQ(run(R"JS(return new Promise((resolve) => {
      const stop = window.__VELLUMO_SHELL__.listen("chat://providers-changed", (e) => { stop(); resolve(e); });
      window.__VELLUMO_SHELL__.shell("emit", { event: "chat://providers-changed", payload: { n: 1 } });
    }))JS"),
            json({{"event", "chat://providers-changed"}, {"payload", {{"n", 1}}}}));
}

// A call that asks for them gets a long thread's newest rows once, before the answer, as the
// answer's own last rows, and no page listener hears of them.
TEST_F(DesktopWindow, AThreadsNewestRowsComeAheadOfItsAnswerToTheCallThatAsked) {
  const json seen = run(R"JS(return (async () => {
      const shell = window.__VELLUMO_SHELL__;
      const thread = await shell.invoke("chat_thread_create", { title: "long" });
      for (let i = 1; i <= 40; i++)
        await shell.invoke("chat_message_append", { threadId: thread.thread_id, role: "user", content: "turn " + i + " — ü" });
      let heard = 0;
      const stop = shell.listen("vellumo-shell://newest-rows", () => { heard++; });
      const early = [];
      const whole = await shell.invoke("chat_thread_messages", { threadId: thread.thread_id }, {
        onNewest: (rows) => early.push(rows.map((m) => m.content)),
      });
      const beforeAnswer = early.length;
      await new Promise((resolve) => setTimeout(resolve, 200));
      stop();
      return { early, beforeAnswer, tail: whole.slice(-32).map((m) => m.content), count: whole.length, heard };
    })())JS");
  ASSERT_TRUE(seen.is_object()) << seen.dump();
  EXPECT_EQ(seen["count"], 40);
  ASSERT_EQ(seen["early"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["beforeAnswer"], 1);
  EXPECT_EQ(seen["early"][0], seen["tail"]);
  EXPECT_EQ(seen["tail"][31], "turn 40 — ü");
  EXPECT_EQ(seen["heard"], 0);
}

// A key-value file nested past 128 levels, written by something other than the page, reads as
// empty as a damaged one does, and the window keeps answering.
TEST_F(DesktopWindow, AKeyValueFileNestedTooDeepReadsAsEmpty) {
  surface_test::write_file(m_home / "data" / "app.vellumo" / "deep-prefs.json",
                           "{\"uiZoom\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.shell('store_load', {path: 'deep-prefs.json'})"), json::object());
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.label"), "main");
}

// A dialog option of the wrong type is refused by its key before any dialog opens; read inside
// GTK's callbacks instead, it ended the program.
TEST_F(DesktopWindow, ADialogOptionOfTheWrongTypeIsRefusedByItsKey) {
  const auto rejection = [&](const std::string& call) {
    return run("return window.__VELLUMO_SHELL__." + call + ".then((v) => 'resolved ' + JSON.stringify(v), (e) => e)");
  };
  const struct {
    const char* call;
    const char* refusal;
  } cases[] = {
      {"shell('dialog_open', {title: 5})", "invalid args `title` for command `dialog_open`: invalid type: integer `5`, expected a string"},
      {"shell('dialog_open', {multiple: 'yes'})",
       "invalid args `multiple` for command `dialog_open`: invalid type: string \"yes\", expected a boolean"},
      {"shell('dialog_save', {defaultPath: []})",
       "invalid args `defaultPath` for command `dialog_save`: invalid type: sequence, expected a string"},
      {"shell('dialog_open', {filters: [{name: 'Text', extensions: 'txt'}]})",
       "invalid args `filters` for command `dialog_open`: invalid type: string \"txt\", expected a sequence"},
      {"shell('dialog_save', {filters: [{name: null, extensions: [1]}]})",
       "invalid args `filters` for command `dialog_save`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.call), c.refusal) << c.call;
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.label"), "main");
}

TEST_F(DesktopWindow, ASubFrameCannotReachTheBridge) {
  const json results = run(std::string(PROBE));
  ASSERT_TRUE(results.is_object()) << results.dump();
  EXPECT_EQ(results["handler_visible"], true) << "the probe proves nothing if it cannot see the handler";
  const std::string refused = R"({"error":"this frame cannot reach Vellumo — the message was refused"})";
  for (const char* attempt : {"guessed", "empty", "none", "raw", "cut short"}) EXPECT_EQ(results[attempt], refused) << attempt;
  EXPECT_EQ(results["parent"], "SecurityError");
  EXPECT_EQ(results["top"], "SecurityError");
  EXPECT_EQ(results["own"], "undefined");
}

}  // namespace
