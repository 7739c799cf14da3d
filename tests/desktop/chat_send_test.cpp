// A first chat send in the real program under Xvfb through WebDriver, against the fake provider
// on loopback: the reply streams with a tool round, the thread appears in the rail, and what the
// command line reads back from the program's database matches what the window shows.
#include "desktop/desktop_session.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using nlohmann::json;
namespace scripts = test_support::scripts;

const std::string kPrompt = "Make me a dusk palette";
const std::string kKey = "sk-fake-key-0123";
// The default style's preamble, which the page puts into the system prompt of a new thread.
const std::string kDefaultPreamble = "Answer the question that was asked, in the register it was asked";

class ChatSend : public test_support::DesktopSession {
 protected:
  std::filesystem::path database() const { return m_home / "data" / "app.vellumo" / "vellumo.db"; }

  // The command line against the program's own database and data folder, as a person would run it.
  test_support::ProgramRun cli(const std::vector<std::string>& args, std::optional<std::string> input = {}) const {
    return test_support::run_program(VELLUMO_BIN, args,
                                     {.env = {{"VELLUMO_DB", database().string()},
                                              {"VELLUMO_HOME", (m_home / "vellumo-home").string()},
                                              {"HOME", m_home.path().string()}},
                                      .stdin_text = std::move(input)});
  }
  json cli_json(const std::vector<std::string>& args) const {
    const auto run = cli(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }

  // The WebDriver id of the first element the selector matches, once there is one (30 s at most:
  // a loaded machine, or the sanitizer build, starts the page slowly).
  std::string element(const std::string& css) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = m_driver->command("POST", "/element", {{"using", "css selector"}, {"value", css}});
      if (found && found->is_object() && !found->empty()) return found->begin().value().get<std::string>();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "nothing matches " << css;
    return {};
  }

  // Polls `probe` (a script body answering null until it sees what it waits for) in the page;
  // answers its first non-null value, or {"timeout": what the page shows} after `seconds`
  // (kept under the driver's 30 s limit on one script).
  json wait_for(const std::string& probe, int seconds = 25) {
    return run("const probe = () => {" + probe + "};\n" + "return new Promise((resolve) => {\n" +
               "  const deadline = Date.now() + " + std::to_string(seconds * 1000) + ";\n" +
               "  const step = () => {\n"
               "    const seen = probe();\n"
               "    if (seen !== null && seen !== undefined) return resolve(seen);\n"
               "    if (Date.now() > deadline) return resolve({ timeout: document.body.innerText });\n"
               "    setTimeout(step, 40);\n"
               "  };\n"
               "  step();\n"
               "});");
  }

  // A custom provider needs a key: saved and keyed with the command line, as a person would.
  void seed_provider() {
    std::filesystem::create_directories(database().parent_path());
    const auto saved = cli({"provider-save", "--id", "fake", "--kind", "openai-compatible", "--base-url",
                            m_fake.base_url() + "/v1", "--model", "m1"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const auto keyed = cli({"key-set", "fake", "--key-stdin"}, kKey + "\n");
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
  }

  // Round one says a line and saves a palette (not made live); round two answers, with a pause
  // before its last piece so the window can be seen mid-reply.
  void script_tool_round() {
    m_fake.on("POST", "/v1/chat/completions",
              scripts::openai_tool_calls({{.id = "call_1",
                                           .name = "palette_set",
                                           .argument_pieces = {R"({"palette_id":"dusk","name":"Dusk",)",
                                                               R"("tokens":{"accent":"#112233"},"active":false})"}}},
                                         "Let me paint that."));
    auto answer = scripts::openai_text({"Dusk is saved", " — it is not live yet."});
    for (auto& write : answer.body)
      if (write.bytes.find("not live yet") != std::string::npos) write.pause_before = std::chrono::milliseconds(4000);
    m_fake.on("POST", "/v1/chat/completions", std::move(answer));
  }

  // Types into the composer (shown only once a model is ready) and presses Send.
  void send(const std::string& text) {
    const std::string box = element("textarea[aria-label='Message']");
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(m_driver->command("POST", "/element/" + box + "/clear"));
    ASSERT_TRUE(m_driver->command("POST", "/element/" + box + "/value", {{"text", text}}));
    const std::string button = element("button[aria-label='Send']:not([disabled])");
    ASSERT_FALSE(button.empty());
    ASSERT_TRUE(m_driver->command("POST", "/element/" + button + "/click"));
  }

  void keep_screenshot(const std::string& name) {
    auto shot = m_driver->command("GET", "/screenshot");
    ASSERT_TRUE(shot && shot->is_string()) << (shot ? shot->dump() : shot.error());
    const auto text = shot->get<std::string>();
    std::vector<unsigned char> png(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(png.data(), png.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    const auto folder = std::filesystem::path(VELLUMO_SOURCE_DIR) / "ui" / "e2e" / "artifacts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                          static_cast<std::streamsize>(length));
  }

  test_support::FakeProvider m_fake;
};

// The rows of the transcript in order: role and text, the tool row's name, summary and call id.
const std::string kTranscriptRows = R"JS(
  return [...document.querySelectorAll('[data-testid="transcript"] [data-role]')].map((row) => {
    const role = row.dataset.role;
    if (role === "tool")
      return { role, parts: [...row.querySelector("summary").children].map((s) => s.textContent.trim()).filter(Boolean) };
    if (role === "user") return { role, text: row.firstElementChild.innerText.trim() };
    return { role, text: row.querySelector(".lumo-turn").innerText.trim() };
  });)JS";

TEST_F(ChatSend, AFirstSendStreamsAToolRoundAndStoresWhatTheWindowShows) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  script_tool_round();
  start();
  if (run("return document.getElementById('root') !== null") != true)
    GTEST_SKIP() << "the program embeds the placeholder page: build ui/ first";
  ASSERT_NO_FATAL_FAILURE(send(kPrompt));

  // Mid-reply: the live reply carries the tool round's activity and the text so far.
  const json live = wait_for(R"JS(
    const tools = document.querySelector('ul[aria-label="Tools this reply used"]');
    const rows = document.querySelectorAll('[data-testid="transcript"] [data-role="assistant"] .lumo-turn');
    const text = rows.length ? rows[rows.length - 1].innerText : "";
    if (!tools || !text.includes("Dusk is saved")) return null;
    return { text: text.trim(), tools: [...tools.children].map((li) => [...li.children].map((s) => s.textContent.trim()).filter(Boolean)),
             stop: document.querySelector('button[aria-label="Stop the reply"]') !== null };)JS");
  ASSERT_FALSE(live.contains("timeout")) << live.dump();
  // Both rounds' text so far, and not yet the piece the provider holds back.
  const auto so_far = live["text"].get<std::string>();
  EXPECT_TRUE(so_far.starts_with("Let me paint that.")) << so_far;
  EXPECT_EQ(so_far.find("not live yet"), std::string::npos) << so_far;
  EXPECT_EQ(live["tools"], json::array({json::array({"palette_set", "saved dusk", "ran"})}));
  EXPECT_EQ(live["stop"], true);

  // Done: the stored turns replace the live reply, the thread is in the rail with its title.
  const json shown = wait_for(R"JS(
    if (!document.querySelector('[data-testid="transcript"] [data-role="tool"]')) return null;
    if (document.querySelector('button[aria-label="Stop the reply"]')) return null;
    const rail = [...document.querySelectorAll("[data-thread-row]")].map((row) => ({
      id: row.dataset.threadRow, title: row.querySelector("button").title }));
    const rows = (() => {)JS" + kTranscriptRows + R"JS(})();
    // Stored rows skip layout until the frame that finds them in view, and show no text before it.
    if (rows.some((row) => row.text === "")) return null;
    return { rows, rail };)JS");
  ASSERT_FALSE(shown.contains("timeout")) << shown.dump();
  keep_screenshot("desktop-chat-thread.png");
  EXPECT_EQ(shown["rows"], json::parse(R"([
      {"role": "user", "text": "Make me a dusk palette"},
      {"role": "assistant", "text": "Let me paint that."},
      {"role": "tool", "parts": ["palette_set", "saved dusk", "call_1"]},
      {"role": "assistant", "text": "Dusk is saved — it is not live yet."}])"))
      << shown.dump(2);
  ASSERT_EQ(shown["rail"].size(), 1u) << shown.dump(2);
  EXPECT_EQ(shown["rail"][0]["title"], kPrompt);

  // The command line reads the same turns from the program's database; the tool round is stored
  // as the round's text, the tool's result with its call, then the answer.
  const json stored = cli_json({"messages", shown["rail"][0]["id"].get<std::string>()});
  ASSERT_TRUE(stored.is_array() && stored.size() == 4) << stored.dump(2);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& row = shown["rows"][i];
    EXPECT_EQ(stored[i]["role"], row["role"]);
    if (row.contains("text")) {
      EXPECT_EQ(stored[i]["content"], row["text"]) << i;
    }
  }
  const auto meta = [&](std::size_t i) { return json::parse(stored[i]["meta_json"].get<std::string>(), nullptr, false); };
  EXPECT_EQ(stored[0]["meta_json"], "");
  EXPECT_EQ(meta(1)["tool_round"], true);
  EXPECT_EQ(meta(2)["tool"], "palette_set");
  EXPECT_EQ(meta(2)["call_id"], "call_1");
  EXPECT_EQ(meta(2)["ok"], true);
  EXPECT_EQ(meta(2)["summary"], "saved dusk");
  EXPECT_EQ(meta(3)["tool_round"], false);
  EXPECT_EQ(meta(3)["provider_id"], "fake");

  // The tool wrote the desktop's palette row, and left the live palette alone.
  const json palette = cli_json({"palette-show", "dusk"});
  EXPECT_EQ(palette["name"], "Dusk") << palette.dump(2);
  EXPECT_EQ(palette["tokens"]["accent"], "#112233") << palette.dump(2);
  EXPECT_EQ(palette["active"], false) << palette.dump(2);

  // What the provider received: the page's system prompt, the key and the fourteen tools first;
  // the stored tool result answering its call second.
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json first = requests[0].json_body();
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kKey);
  ASSERT_FALSE(first["messages"].empty());
  EXPECT_EQ(first["messages"][0]["role"], "system");
  EXPECT_NE(first["messages"][0]["content"].get<std::string>().find(kDefaultPreamble), std::string::npos)
      << first["messages"][0].dump();
  EXPECT_EQ(first["messages"].back()["role"], "user");
  EXPECT_EQ(first["messages"].back()["content"], kPrompt);
  EXPECT_EQ(first["tools"].size(), 14u);
  const json second = requests[1].json_body();
  json answered;
  for (const auto& message : second["messages"])
    if (message["role"] == "tool") answered = message;
  EXPECT_EQ(answered["tool_call_id"], "call_1") << requests[1].body;
  EXPECT_EQ(answered["content"], stored[2]["content"]) << requests[1].body;
}

}  // namespace
