// What a person meets over several turns in the real program under Xvfb, against the fake
// provider on loopback: the provider chosen for chat in the Chat model window is the one the main
// window sends to next, and failed replies in a row leave only the last one on screen.
#include "desktop/chat_session.h"
#include "support/fake_provider_scripts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using nlohmann::json;
namespace scripts = test_support::scripts;

const std::string SECOND_KEY = "sk-second-key-4567";

// Once the reply to the last of `users` turns has closed: the user rows' texts, and for each
// assistant row that says the reply stopped early, the text it holds beside that note.
std::string closed_after(int users) {
  return R"JS(
    const rows = [...document.querySelectorAll('[data-testid="transcript"] [data-role]')];
    const users = rows.filter((row) => row.dataset.role === "user").map((row) => row.firstElementChild.innerText.trim());
    if (users.length !== )JS" +
         std::to_string(users) + R"JS() return null;
    if (document.querySelector('button[aria-label="Stop the reply"]')) return null;
    if (document.querySelector('[aria-label="Lumo is thinking"]')) return null;
    const failed = rows.filter((row) => row.dataset.role === "assistant" && row.innerText.includes("the reply stopped early"));
    if (failed.length === 0 && !rows.some((row) => row.dataset.role === "assistant")) return null;
    return { users, failed: failed.map((row) => row.querySelector(".lumo-turn").innerText.replace("the reply stopped early — what arrived is above", "").replace("Retry", "").trim()) };)JS";
}

class ChatAcrossTurns : public test_support::ChatSession {
 protected:
  // A second custom provider on the same fake server, after "fake" in the list, with a key and
  // model of its own.
  void seed_second_provider() {
    const auto saved = cli({"provider-save", "--id", "second", "--kind", "openai-compatible", "--base-url",
                            m_fake.base_url() + "/v1", "--model", "m2"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const auto keyed = cli({"key-set", "second", "--key-stdin"}, SECOND_KEY + "\n");
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
  }

  // Switches to the window that is not `current`, once it is open and its page has a label.
  std::string switch_away_from(const std::string& current) {
    for (int i = 0; i < 200; ++i) {
      for (const auto& handle : m_driver->command("GET", "/window/handles").value_or(json::array())) {
        if (handle == current) continue;
        EXPECT_TRUE(m_driver->command("POST", "/window", {{"handle", handle}}));
        const json label = wait_for("return window.__VELLUMO_SHELL__ ? window.__VELLUMO_SHELL__.label : null");
        return label.is_string() ? label.get<std::string>() : label.dump();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  std::string current_window() { return m_driver->command("GET", "/window").value_or(json("")).get<std::string>(); }
};

TEST_F(ChatAcrossTurns, TheProviderChosenInTheModelWindowAnswersTheMainWindowsNextSend) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  ASSERT_NO_FATAL_FAILURE(seed_second_provider());
  m_fake.on("POST", "/v1/chat/completions", scripts::openai_text({"Noted."}));
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;
  const std::string main_window = current_window();

  // Nothing chosen yet: the first provider with a key answers.
  ASSERT_NO_FATAL_FAILURE(send("Who is answering?"));
  const json first = wait_for(closed_after(1));
  ASSERT_FALSE(first.contains("timeout")) << first.dump();
  ASSERT_EQ(m_fake.requests().size(), 1u);
  EXPECT_EQ(m_fake.requests()[0].json_body()["model"], "m1");

  // The Chat model window, as the page opens it; its chip for "second", then "Use for chat".
  EXPECT_EQ(run("return window.__VELLUMO_SHELL__.invoke('settings_window_open', {destination: 'model'})"), json());
  ASSERT_EQ(switch_away_from(main_window), "window-settings-model");
  const json chosen = wait_for(R"JS(
    const chip = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "second m2");
    if (!chip) return null;
    if (chip.getAttribute("aria-pressed") !== "true") { chip.click(); return null; }
    const use = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Use for chat");
    if (!use) return null;
    use.click();
    return true;)JS");
  ASSERT_EQ(chosen, true) << chosen.dump();
  EXPECT_EQ(wait_for(R"JS(return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Use for chat") ? null : true;)JS"),
            true);

  // The main window's next send goes to the provider chosen there, with that provider's key.
  ASSERT_TRUE(m_driver->command("POST", "/window", {{"handle", main_window}}));
  const json shown = wait_for("return document.body.innerText.includes('second — m2') || null", 10);
  EXPECT_EQ(shown, true) << "the main window does not show the chosen provider";
  ASSERT_NO_FATAL_FAILURE(send("And now?"));
  const json second = wait_for(closed_after(2));
  ASSERT_FALSE(second.contains("timeout")) << second.dump();
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].json_body()["model"], "m2");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + SECOND_KEY);
}

TEST_F(ChatAcrossTurns, AThirdSendAfterTwoFailuresShowsNoEarlierFailure) {
  ASSERT_NO_FATAL_FAILURE(seed_provider());
  m_fake.on("POST", "/v1/chat/completions", scripts::http_error(401, scripts::openai_error_body("the key was refused")));
  ASSERT_NO_FATAL_FAILURE(start_page());
  if (IsSkipped()) return;

  const std::vector<std::string> turns = {"one", "two", "three"};
  json seen;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(send(turns[i]));
    seen = wait_for(closed_after(static_cast<int>(i) + 1));
    ASSERT_FALSE(seen.contains("timeout")) << seen.dump();
  }
  keep_screenshot("desktop-chat-failed-thrice.png");
  // The questions in order, then the one failure of the last, which brought no text.
  EXPECT_EQ(seen["users"], json::array({"one", "two", "three"})) << seen.dump(2);
  EXPECT_EQ(seen["failed"], json::array({""})) << seen.dump(2);
  EXPECT_EQ(m_fake.requests().size(), 3u);
}

}  // namespace
