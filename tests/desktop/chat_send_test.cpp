// A first chat send in the real program under Xvfb through WebDriver, against the fake provider
// on loopback: the reply streams with a tool round, the thread appears in the rail, and what the
// command line reads back from the program's database matches what the window shows.
#include "desktop/chat_session.h"
#include "desktop/x_windows.h"
#include "support/fake_provider_scripts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using nlohmann::json;
namespace scripts = test_support::scripts;

const std::string PROMPT = "Make me a dusk palette";
const std::string& KEY = test_support::FAKE_KEY;
// The default style's preamble, which the page puts into the system prompt of a new thread.
const std::string DEFAULT_PREAMBLE = "Answer the question that was asked, in the register it was asked";

class ChatSend : public test_support::ChatSession {
 protected:
  // Round one says a line and saves a palette (not made live); round two answers, holding its
  // last piece until release() so the window can be seen mid-reply.
  void script_tool_round() {
    m_fake.on("POST", "/v1/chat/completions",
              scripts::openai_tool_calls({{.id = "call_1",
                                           .name = "palette_set",
                                           .argument_pieces = {R"({"palette_id":"dusk","name":"Dusk",)",
                                                               R"("tokens":{"accent":"#112233"},"active":false})"}}},
                                         "Let me paint that."));
    auto answer = scripts::openai_text({"Dusk is saved", " — it is not live yet."});
    for (auto& write : answer.body)
      if (write.bytes.find("not live yet") != std::string::npos) write.held = true;
    m_fake.on("POST", "/v1/chat/completions", std::move(answer));
  }
};

using test_support::TRANSCRIPT_ROWS;

TEST_F(ChatSend, AFirstSendStreamsAToolRoundAndStoresWhatTheWindowShows) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  script_tool_round();
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(send(PROMPT));

  // Mid-reply: the live reply is drawn as it will be stored, the first round's text, its tool
  // row, then the answer so far (not yet the piece the provider holds back).
  const json live = wait_for(R"JS(
    const rows = (() => {)JS" + TRANSCRIPT_ROWS + R"JS(})();
    const last = rows[rows.length - 1];
    if (!last || last.role !== "assistant" || !last.text.includes("Dusk is saved")) return null;
    return { rows, stop: document.querySelector('button[aria-label="Stop the reply"]') !== null };)JS");
  ASSERT_FALSE(live.contains("timeout")) << live.dump();
  keep_screenshot("desktop-chat-live.png");
  EXPECT_EQ(live["rows"], json::parse(R"([
      {"role": "user", "text": "Make me a dusk palette"},
      {"role": "assistant", "text": "Let me paint that."},
      {"role": "tool", "parts": ["palette_set", "saved dusk", "call_1"]},
      {"role": "assistant", "text": "Dusk is saved"}])"))
      << live.dump(2);
  EXPECT_EQ(live["stop"], true);
  m_fake.release();

  // Done: the stored turns replace the live reply, the thread is in the rail with its title.
  const json shown = wait_for(R"JS(
    if (!document.querySelector('[data-testid="transcript"] [data-role="tool"]')) return null;
    if (document.querySelector('button[aria-label="Stop the reply"]')) return null;
    const rail = [...document.querySelectorAll("[data-thread-row]")].map((row) => ({
      id: row.dataset.threadRow, title: row.querySelector("button").title }));
    const rows = (() => {)JS" + TRANSCRIPT_ROWS + R"JS(})();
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
  EXPECT_EQ(shown["rail"][0]["title"], PROMPT);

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
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + KEY);
  ASSERT_FALSE(first["messages"].empty());
  EXPECT_EQ(first["messages"][0]["role"], "system");
  EXPECT_NE(first["messages"][0]["content"].get<std::string>().find(DEFAULT_PREAMBLE), std::string::npos)
      << first["messages"][0].dump();
  EXPECT_EQ(first["messages"].back()["role"], "user");
  EXPECT_EQ(first["messages"].back()["content"], PROMPT);
  EXPECT_EQ(first["tools"].size(), 14u);
  const json second = requests[1].json_body();
  json answered;
  for (const auto& message : second["messages"])
    if (message["role"] == "tool") answered = message;
  EXPECT_EQ(answered["tool_call_id"], "call_1") << requests[1].body;
  EXPECT_EQ(answered["content"], stored[2]["content"]) << requests[1].body;
}

TEST_F(ChatSend, OnlyTheWindowThatStartedAReplySaysItStopped) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  auto answer = scripts::openai_text({"Half an answer", " and the rest"});
  for (auto& write : answer.body)
    if (write.bytes.find("and the rest") != std::string::npos) write.held = true;  // until Stop ends the reply
  m_fake.on("POST", "/v1/chat/completions", std::move(answer));
  start();
  if (run("return document.getElementById('root') !== null") != true)
    GTEST_SKIP() << "the program embeds the placeholder page: build ui/ first";
  const std::string main_handle = m_driver->command("GET", "/window").value_or(json("")).get<std::string>();

  // A second window, which records whether it ever says "Stopped".
  ASSERT_TRUE(test_support::press_keys(m_display.name(), "Vellumo", {"Control_L", "Shift_L", "n"}));
  std::string other;
  for (int i = 0; i < 200 && other.empty(); ++i) {
    for (const auto& handle : m_driver->command("GET", "/window/handles").value_or(json::array()))
      if (handle != main_handle) other = handle.get<std::string>();
    if (other.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(other.empty()) << "no second window opened";
  ASSERT_TRUE(m_driver->command("POST", "/window", {{"handle", other}}));
  ASSERT_EQ(wait_for("return document.querySelector(\"textarea[aria-label='Message']\") ? true : null"), true);
  run(R"JS(window.__said = [];
      new MutationObserver(() => {
        if (document.body.textContent.includes("Stopped")) window.__said.push(document.body.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });)JS");

  ASSERT_TRUE(m_driver->command("POST", "/window", {{"handle", main_handle}}));
  ASSERT_NO_FATAL_FAILURE(send("Tell me half of it"));
  ASSERT_EQ(wait_for(R"JS(
      const stop = document.querySelector('button[aria-label="Stop the reply"]');
      if (!stop || !document.body.innerText.includes("Half an answer")) return null;
      stop.click();
      return true;)JS"),
            true);
  EXPECT_EQ(wait_for("return document.body.innerText.includes('Stopped — what arrived is saved') || null"), true);

  ASSERT_TRUE(m_driver->command("POST", "/window", {{"handle", other}}));
  // The other window heard the cancel too: its thread list shows the new thread.
  EXPECT_EQ(wait_for("return document.querySelector('[data-thread-row]') ? true : null"), true);
  EXPECT_EQ(run("return window.__said"), json::array());
}

TEST_F(ChatSend, AReplysLinkWithBidiControlsIsShownAsPlainText) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  // U+202E turns "exe.txt" around on screen; the address that would open is another one.
  m_fake.on("POST", "/v1/chat/completions",
            scripts::openai_text({"See [the notes](https://example.org/notes\u202etxt.exe) or [the list](https://example.org/list)."}));
  start();
  if (run("return document.getElementById('root') !== null") != true)
    GTEST_SKIP() << "the program embeds the placeholder page: build ui/ first";
  ASSERT_NO_FATAL_FAILURE(send("Where are the notes?"));
  const json links = wait_for(R"JS(
      const rows = document.querySelectorAll('[data-testid="transcript"] [data-role="assistant"] .lumo-turn');
      const last = rows.length ? rows[rows.length - 1] : null;
      if (!last || !last.innerText.includes("the list")) return null;
      return [...last.querySelectorAll("a")].map((a) => a.textContent);)JS");
  EXPECT_EQ(links, json::array({"the list"}));
}

}  // namespace
