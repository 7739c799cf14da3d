// `vellumo chat` driving an installed surface's backend: the model's surface_call starts the fake
// backend (which also forks a child of its own) and surface_read reads a bundle file; when the
// invocation ends, normally or by Ctrl-C, both processes are gone and the log says why.
#include "e2e/cli_home.h"
#include "llm/dialect.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/process_table.h"
#include "surface/support/bundle_fixture.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using surface_test::FAKE_BACKEND;

using llm::Dialect;
using nlohmann::json;
using test_support::ends_within;
using test_support::process_running;
namespace scripts = test_support::scripts;

constexpr std::string_view NOTES = "Buy ink.\nReturn the library books.\n";

// The content the request hands back for the call `id`, in either dialect's shape.
std::optional<std::string> tool_result(const json& body, std::string_view id) {
  if (!body.is_object() || !body.contains("messages")) return std::nullopt;
  for (const auto& message : body["messages"]) {
    if (message.value("tool_call_id", std::string()) == id) return message["content"].get<std::string>();
    if (!message["content"].is_array()) continue;
    for (const auto& block : message["content"])
      if (block.value("tool_use_id", std::string()) == id && block["content"].is_string())
        return block["content"].get<std::string>();
  }
  return std::nullopt;
}

// The log's entries without their time stamps: "[echo] # stopped".
std::vector<std::string> log_entries(const std::filesystem::path& path) {
  std::istringstream in(surface_test::read_text(path));
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);) entries.push_back(line.substr(std::min(line.find("] ") + 2, line.size())));
  return entries;
}

// A data folder with the provider "fake" set up through the program's own commands, and the
// surface "echo" installed from a folder whose manifest declares the fake backend.
class BackendChat {
 public:
  explicit BackendChat(Dialect dialect) : m_dialect(dialect) {}

  void set_up(std::string_view backend = R"({"command":"bin/server"})") {
    ASSERT_TRUE(std::filesystem::exists(FAKE_BACKEND)) << FAKE_BACKEND;
    const bool anthropic = m_dialect == Dialect::Anthropic;
    ASSERT_TRUE(e2e::succeeds(m_home.run({"provider-save", "--id", "fake", "--kind",
                                          std::string(llm::dialect_name(m_dialect)), "--base-url",
                                          anthropic ? m_fake.base_url() : m_fake.base_url() + "/v1", "--model", "m1"})));
    ASSERT_TRUE(e2e::succeeds(m_home.run({"key-set", "fake", "--key-stdin"}, "sk-fake-key-0123")));

    const auto bundle = m_home.root() / "src" / "echo";
    surface_test::write_file(bundle / "surface.json",
                             surface_test::manifest_json("echo", "Echo", ",\"backend\":" + std::string(backend)));
    surface_test::write_file(bundle / "index.html", "<!doctype html>\n");
    surface_test::write_file(bundle / "notes.txt", NOTES);
    surface_test::add_fake_backend(bundle);
    ASSERT_TRUE(e2e::succeeds(m_home.run({"surface-install", "--bundle", bundle.string()})));

    // While the turn runs: the second request carries both pids, and both must be alive then.
    m_fake.set_request_observer([this](const test_support::RecordedRequest& request) {
      const json body = request.json_body();
      std::lock_guard lock(m_mutex);
      for (auto [call, pid] : {std::pair{"call_pid", &m_backend_pid}, std::pair{"call_child", &m_child_pid}}) {
        const auto answer = json::parse(tool_result(body, call).value_or(""), nullptr, false);
        if (!answer.is_number_integer()) return;
        *pid = answer.get<std::int64_t>();
      }
      m_alive_during_turn = process_running(m_backend_pid) && process_running(m_child_pid);
    });
  }

  // A process this test failed to see stopped must not outlive the test either.
  ~BackendChat() {
    for (const auto pid : {m_backend_pid, m_child_pid})
      if (pid > 0 && process_running(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  void reply(test_support::FakeReply reply) {
    m_fake.on("POST", m_dialect == Dialect::Anthropic ? "/v1/messages" : "/v1/chat/completions", std::move(reply));
  }
  // One round that asks the backend for its pid, has it fork a child that never reads, and
  // reads notes.txt.
  void reply_with_the_calls() {
    const json child = {{"surface_id", "echo"}, {"method", "grandchild"},
                        {"params", {{"marker", (m_home.root() / "child.pid").string()}}}};
    const std::vector<scripts::StreamedCall> calls = {
        {.id = "call_pid", .name = "surface_call", .argument_pieces = {R"({"surface_id":"echo",)", R"("method":"pid"})"}},
        {.id = "call_child", .name = "surface_call", .argument_pieces = {child.dump()}},
        {.id = "call_read", .name = "surface_read", .argument_pieces = {R"({"surface_id":"echo","path":"notes.txt"})"}}};
    reply(m_dialect == Dialect::Anthropic ? scripts::anthropic_tool_use(calls) : scripts::openai_tool_calls(calls));
  }

  const e2e::CliHome& home() const { return m_home; }
  test_support::FakeProvider& fake() { return m_fake; }
  json sent(std::size_t index) const { return m_fake.requests().at(index).json_body(); }
  std::int64_t backend_pid() const {
    std::lock_guard lock(m_mutex);
    return m_backend_pid;
  }
  std::int64_t child_pid() const {
    std::lock_guard lock(m_mutex);
    return m_child_pid;
  }
  bool alive_during_turn() const {
    std::lock_guard lock(m_mutex);
    return m_alive_during_turn;
  }
  std::filesystem::path log_path() const { return m_home.data_dir() / "logs" / "surface-backends" / "echo.log"; }

  // role: content of every message of the one stored thread, read back through the program.
  std::vector<std::string> stored_turns() const {
    const auto threads = json::parse(m_home.run({"threads"}).out, nullptr, false);
    if (!threads.is_array() || threads.size() != 1) return {"threads: " + threads.dump()};
    std::vector<std::string> turns;
    for (const auto& message : json::parse(m_home.run({"messages", threads[0]["thread_id"]}).out))
      turns.push_back(message["role"].get<std::string>() + ": " + message["content"].get<std::string>());
    return turns;
  }

  // The backend the turn started and its child have ended, and the log closes with the stop for
  // the invocation's end. The child never reads, so only the stop of the process group ends it.
  void expect_stopped_by_the_end_of_the_invocation() const {
    const std::int64_t pid = backend_pid();
    ASSERT_GT(pid, 0) << "the backend's pids never reached the model";
    EXPECT_TRUE(alive_during_turn()) << "the backend was not running while the turn went on";
    EXPECT_TRUE(ends_within(pid)) << "backend " << pid << " outlived `vellumo chat`";
    EXPECT_TRUE(ends_within(child_pid())) << "the backend's child " << child_pid() << " outlived `vellumo chat`";
    const auto entries = log_entries(log_path());
    ASSERT_GE(entries.size(), 3u) << surface_test::read_text(log_path());
    EXPECT_TRUE(entries.front().starts_with("[echo] = starting pid " + std::to_string(pid) + ": ")) << entries.front();
    EXPECT_EQ(entries[entries.size() - 2], "[echo] # stopping pid " + std::to_string(pid) + " — Vellumo is shutting down");
    EXPECT_EQ(entries.back(), "[echo] # stopped");
  }

 private:
  e2e::CliHome m_home;
  test_support::FakeProvider m_fake;
  Dialect m_dialect;
  mutable std::mutex m_mutex;
  std::int64_t m_backend_pid = 0;
  std::int64_t m_child_pid = 0;
  bool m_alive_during_turn = false;
};

class CliChatSurface : public testing::TestWithParam<Dialect> {};

// The backend's answer and the file's text reach the model, each call has its line on stderr,
// and the backend the call started does not outlive the invocation.
TEST_P(CliChatSurface, SurfaceCallStartsTheBackendAndTheEndOfTheInvocationStopsIt) {
  BackendChat chat(GetParam());
  ASSERT_NO_FATAL_FAILURE(chat.set_up());
  chat.reply_with_the_calls();
  chat.reply(GetParam() == Dialect::Anthropic ? scripts::anthropic_text({"Noted."}) : scripts::openai_text({"Noted."}));

  auto run = chat.home().run({"chat", "what is on my list?"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Noted.\n");
  EXPECT_EQ(run.err, "· surface_call — called pid on echo\n· surface_call — called grandchild on echo\n"
                     "· surface_read — read echo/notes.txt (" + std::to_string(NOTES.size()) + " bytes)\n");

  ASSERT_EQ(chat.fake().requests().size(), 2u);
  const json second = chat.sent(1);
  EXPECT_EQ(tool_result(second, "call_pid"), std::to_string(chat.backend_pid())) << second.dump();
  EXPECT_EQ(tool_result(second, "call_read"), std::string(NOTES)) << second.dump();
  chat.expect_stopped_by_the_end_of_the_invocation();
}

INSTANTIATE_TEST_SUITE_P(Dialects, CliChatSurface, testing::Values(Dialect::OpenAiCompatible, Dialect::Anthropic),
                         [](const auto& info) { return info.param == Dialect::Anthropic ? "Anthropic" : "OpenAi"; });

// Ctrl-C (or SIGTERM) while the model writes the round after the backend call: the turn stops
// with what it had, the exit status is the shell's for that signal, and the running backend is
// stopped on the way out.
TEST(CliChatSurfaceInterrupt, ASignalAfterASurfaceCallStopsTheBackend) {
  const struct { int signal_number; int exit_code; } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    BackendChat chat(Dialect::OpenAiCompatible);
    ASSERT_NO_FATAL_FAILURE(chat.set_up());
    chat.reply_with_the_calls();
    chat.reply(scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"role", "assistant"}})),
                                   scripts::sse_event(scripts::openai_chunk({{"content", "Your list"}}))},
                                  {.end = test_support::FakeEnd::Hang}));
    test_support::ProgramOptions options;
    options.signal_after_out = "Your list";
    options.signal_number = c.signal_number;
    auto run = chat.home().run_with({"chat", "what is on my list?"}, options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "Your list\n");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    EXPECT_TRUE(chat.fake().wait_client_closed(1));

    EXPECT_EQ(chat.stored_turns(),
              (std::vector<std::string>{"user: what is on my list?", "tool: " + std::to_string(chat.backend_pid()),
                                        "tool: " + std::to_string(chat.child_pid()), "tool: " + std::string(NOTES),
                                        "assistant: Your list"}));
    chat.expect_stopped_by_the_end_of_the_invocation();
  }
}

// A second Ctrl-C ends the program at once, wherever the first one's orderly stop has got to, and
// still leaves nothing running: the backend and its child ignore SIGTERM, so only the kill of
// their process group ends them.
TEST(CliChatSurfaceInterrupt, ASecondCtrlCEndsAtOnceAndStillStopsTheBackend) {
  BackendChat chat(Dialect::OpenAiCompatible);
  ASSERT_NO_FATAL_FAILURE(chat.set_up(R"({"command":"bin/server","args":["--ignore-term"]})"));
  chat.reply_with_the_calls();
  chat.reply(scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "Your list"}}))},
                                {.end = test_support::FakeEnd::Hang}));
  test_support::ProgramOptions options;
  options.signal_after_out = "Your list";
  options.signal_twice = true;
  auto run = chat.home().run_with({"chat", "what is on my list?"}, options);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  ASSERT_GT(chat.backend_pid(), 0);
  EXPECT_TRUE(ends_within(chat.backend_pid())) << "backend " << chat.backend_pid() << " outlived `vellumo chat`";
  EXPECT_TRUE(ends_within(chat.child_pid())) << "the backend's child " << chat.child_pid() << " outlived `vellumo chat`";
}

}  // namespace
