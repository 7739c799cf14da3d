// A desktop session with the fake provider on loopback, set up as a person would with the
// command line, and the helpers a chat test drives the window with: find, wait, send, keep a
// screenshot.
#pragma once

#include "desktop/desktop_session.h"
#include "support/fake_provider.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

inline const std::string FAKE_KEY = "sk-fake-key-0123";

class ChatSession : public DesktopSession {
 protected:
  std::filesystem::path database() const { return m_home / "data" / "app.vellumo" / "vellumo.db"; }

  // The command line against the program's own database and data folder, as a person would run it.
  ProgramRun cli(const std::vector<std::string>& args, std::optional<std::string> input = {}) const {
    return run_program(VELLUMO_BIN, args,
                       {.env = {{"VELLUMO_DB", database().string()},
                                {"VELLUMO_HOME", (m_home / "vellumo-home").string()},
                                {"HOME", m_home.path().string()}},
                        .stdin_text = std::move(input)});
  }
  nlohmann::json cli_json(const std::vector<std::string>& args) const {
    const auto run = cli(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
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
  nlohmann::json wait_for(const std::string& probe, int seconds = 25) {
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
    const auto keyed = cli({"key-set", "fake", "--key-stdin"}, FAKE_KEY + "\n");
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
  }

  // Starts the program; skips when it embeds the placeholder page (callers check IsSkipped).
  void start_page() {
    ASSERT_NO_FATAL_FAILURE(start());
    if (run("return document.getElementById('root') !== null") != true)
      GTEST_SKIP() << "the program embeds the placeholder page: build ui/ first";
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

  FakeProvider m_fake;
};

// The rows of the transcript in order: role and text, the tool row's name, summary and call id.
inline const std::string TRANSCRIPT_ROWS = R"JS(
  return [...document.querySelectorAll('[data-testid="transcript"] [data-role]')].map((row) => {
    const role = row.dataset.role;
    if (role === "tool")
      return { role, parts: [...row.querySelector("summary").children].map((s) => s.textContent.trim()).filter(Boolean) };
    if (role === "user") return { role, text: row.firstElementChild.innerText.trim() };
    return { role, text: row.querySelector(".lumo-turn").innerText.trim() };
  });)JS";

}  // namespace test_support
