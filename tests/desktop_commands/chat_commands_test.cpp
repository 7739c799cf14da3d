#include "desktop_commands/dispatch_fixture.h"

#include "agent/tool_catalogue.h"
#include "core/chat/message_store.h"
#include "core/store/provider_rows.h"
#include "driver/paths_credentials.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/fake_tools.h"
#include "support/process_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using nlohmann::json;
namespace scripts = test_support::scripts;

class ChatCommands : public test_support::DispatchTest {
 protected:
  std::string new_thread() { return ok("chat_thread_create", R"({"title":"t"})")["thread_id"].get<std::string>(); }

  // A provider "fake" on the loopback server, with a key stored the way the settings page does.
  void serve(std::vector<test_support::FakeReply> replies) {
    const core::store::providers::LlmProviderRow row{
        .provider_id = "fake", .kind = "openai-compatible", .base_url = m_fake.base_url() + "/v1", .model = "m1",
        .auth_method = "api_key"};
    auto put = core::store::llm_provider_put(store(), row);
    ASSERT_TRUE(put) << put.error().text();
    ok("llm_key_set", R"({"providerId":"fake","key":"sk-fake-key-0123"})");
    for (auto& reply : replies) m_fake.on("POST", "/v1/chat/completions", std::move(reply));
  }

  std::string stream_args(std::string_view request_id, std::string_view thread_id, const json& messages) {
    return json{{"requestId", request_id}, {"providerId", "fake"}, {"threadId", thread_id}, {"system", nullptr},
                {"messages", messages}}
        .dump();
  }

  // The chat events of the run once one closing event arrived (or the wait ran out).
  std::vector<test_support::RecordedEvent> until_closed() {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& event : shell().events())
        if (event.event == "chat://done" || event.event == "chat://failed" || event.event == "chat://cancelled") {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything after it would show now
          return shell().events();
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shell().events();
  }

  test_support::FakeProvider m_fake;
};

TEST_F(ChatCommands, ThreadCommandsReadTheirArgumentsAsTheBridgeSends) {
  const std::string id = new_thread();
  const std::string update = json{{"threadId", id}, {"title", nullptr}, {"styleId", "general"},
                                  {"systemPrompt", "be brief"}, {"providerId", nullptr}, {"pinned", true}}
                                 .dump();
  const auto updated = ok("chat_thread_update", update);
  EXPECT_EQ(updated["title"], "t");
  EXPECT_EQ(updated["pinned"], true);
  EXPECT_EQ(refusal("chat_thread_update", json{{"threadId", id}, {"title", "x"}, {"systemPrompt", ""}, {"pinned", true}}.dump()),
            "invalid args `styleId` for command `chat_thread_update`: command chat_thread_update missing required key styleId");
  EXPECT_EQ(refusal("chat_thread_messages", R"({"threadid":"x"})"),
            "invalid args `threadId` for command `chat_thread_messages`: command chat_thread_messages missing "
            "required key threadId");

  const std::string append = json{{"threadId", id}, {"role", "user"}, {"content", " hi "}}.dump();
  EXPECT_EQ(ok("chat_message_append", append)["content"], " hi ");
  ok("chat_message_append", append);
  EXPECT_EQ(ok("chat_messages_truncate", json{{"threadId", id}, {"keepSeq", 4294967295u}}.dump()), 0);
  EXPECT_EQ(ok("chat_messages_truncate", json{{"threadId", id}, {"keepSeq", 1}}.dump()), 1);
  EXPECT_EQ(ok("chat_thread_messages", json{{"threadId", id}}.dump()).size(), 1u);
  EXPECT_EQ(ok("chat_threads_search", R"({"query":"HI"})")[0]["match_count"], 1);
  EXPECT_EQ(ok("chat_thread_delete", json{{"threadId", id}}.dump()), true);
}

// The loop a bridge message came from, as far as a test needs one: tasks posted from any thread
// wait until the test runs them.
class PostedTasks {
 public:
  desktop_commands::Post post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(task));
      m_posted.notify_all();
    };
  }
  // Runs the first task posted, waiting up to 10 s for it; false when none came.
  bool run_next() {
    std::unique_lock lock(m_mutex);
    if (!m_posted.wait_for(lock, std::chrono::seconds(10), [this] { return !m_tasks.empty(); })) return false;
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task();
    return true;
  }
  std::size_t waiting() {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_tasks;
};

// A thread's messages are read and written on a worker, and the caller's loop gets the text back
// as a task of its own, so the window draws on while a long thread is read; a command that
// changes something is still answered at once, in the order the page sent it.
TEST_F(ChatCommands, AThreadsMessagesAreAnsweredFromAWorkerThroughTheCallersLoop) {
  const std::string id = new_thread();
  ok("chat_message_append", json{{"threadId", id}, {"role", "user"}, {"content", "Grüße — 日本"}}.dump());
  const std::string args = json{{"threadId", id}}.dump();
  PostedTasks loop;
  const desktop_commands::CommandContext context{.shell = shell_handle(), .core = core_handle(), .window_label = "main"};
  std::vector<std::string> answers;
  const auto reply = [&answers](const std::string& text) { answers.push_back(text); };

  desktop_commands::answer_message("chat_thread_messages", json::parse(args), context, loop.post(), reply);
  EXPECT_TRUE(answers.empty()) << "answered on the caller's thread";
  ASSERT_TRUE(loop.run_next()) << "the worker never handed its answer back";
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], bridge_reply("chat_thread_messages", args));

  // Refusals take the same road, and say what they said before.
  desktop_commands::answer_message("chat_thread_messages", json::parse(R"({"threadId":"nope"})"), context, loop.post(), reply);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(answers.back(), bridge_reply("chat_thread_messages", R"({"threadId":"nope"})"));

  answers.clear();
  const std::string rename = json{{"threadId", id}, {"title", "renamed"}}.dump();
  desktop_commands::answer_message("chat_thread_rename", json::parse(rename), context, loop.post(), reply);
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":true})"});
  EXPECT_EQ(loop.waiting(), 0u);
}

// Asked for them, the worker sends the thread's newest rows to the calling window before the
// answer, as the answer's own last rows; not asked, for a thread they would hold whole, or for
// a request that does not read, it sends nothing but the answer.
TEST_F(ChatCommands, AThreadsNewestRowsGoToItsWindowAheadOfTheAnswer) {
  const std::string id = new_thread();
  for (int i = 1; i <= 40; ++i)
    ok("chat_message_append", json{{"threadId", id}, {"role", "user"}, {"content", fmt::format("turn {}", i)}}.dump());
  PostedTasks loop;
  const desktop_commands::CommandContext context{.shell = shell_handle(), .core = core_handle(), .window_label = "window-2"};
  std::vector<std::string> answers;
  const auto reply = [&answers](const std::string& text) { answers.push_back(text); };
  const auto newest_events = [&] { return events_named(desktop_commands::NEWEST_ROWS_EVENT); };

  desktop_commands::answer_message("chat_thread_messages", json{{"threadId", id}}, context, loop.post(), reply, 7);
  ASSERT_TRUE(loop.run_next());
  ASSERT_EQ(newest_events().size(), 1u);
  const auto sent = newest_events()[0];
  EXPECT_EQ(sent.target, "window-2");
  EXPECT_EQ(sent.payload["call"], 7);
  const auto whole = json::parse(answers.at(0))["ok"];
  ASSERT_EQ(whole.size(), 40u);
  EXPECT_EQ(json::parse(sent.payload["rows"].dump()), json(std::vector<json>(whole.end() - 32, whole.end())));

  const std::string short_id = new_thread();
  for (int i = 1; i <= 3; ++i)
    ok("chat_message_append", json{{"threadId", short_id}, {"role", "user"}, {"content", "short"}}.dump());
  for (const auto& [args, call] : {std::pair{json{{"threadId", id}}, std::optional<std::uint64_t>()},
                                   std::pair{json{{"threadId", short_id}}, std::optional<std::uint64_t>(11)},
                                   std::pair{json{{"threadid", id}}, std::optional<std::uint64_t>(8)},
                                   std::pair{json{{"threadId", "no-such-thread"}}, std::optional<std::uint64_t>(9)},
                                   std::pair{*desktop_commands::parse_message(R"({"threadId":"a","threadId":"b"})"), std::optional<std::uint64_t>(10)}}) {
    desktop_commands::answer_message("chat_thread_messages", args, context, loop.post(), reply, call);
    ASSERT_TRUE(loop.run_next());
  }
  EXPECT_EQ(newest_events().size(), 1u) << newest_events().back().payload.dump();
  EXPECT_EQ(answers.size(), 6u);
}

// A worker held in the middle of reading a thread, through the listing its row reads with, holds
// up none of the main loop's commands: a turn appended to it, another thread read whole, the
// thread renamed and then deleted are all answered meanwhile. The held read still gives the rows
// committed when it began, every one of its own thread.
TEST_F(ChatCommands, TheMainLoopIsAnsweredWhileAWorkerIsMidwayThroughAThread) {
  const std::string id = new_thread(), other = new_thread();
  const auto append = [this](const std::string& thread, const std::string& content) {
    ok("chat_message_append", json{{"threadId", thread}, {"role", "user"}, {"content", content}}.dump());
  };
  for (int i = 1; i <= 50; ++i) append(id, fmt::format("turn {}", i));
  append(other, "elsewhere");

  std::promise<void> midway, go_on;
  auto resume = go_on.get_future().share();
  std::vector<core::chat::ChatMessageRow> read;
  auto worker = std::async(std::launch::async, [&] {
    return core::chat::each_chat_message(store(), id, [&](core::chat::ChatMessageRow&& row) {
      if (read.empty()) {
        midway.set_value();
        resume.wait();
      }
      read.push_back(std::move(row));
    });
  });
  midway.get_future().wait();

  auto main_loop = std::async(std::launch::async, [&] {
    append(id, "appended midway");
    append(other, "also elsewhere");
    const auto whole = ok("chat_thread_messages", json{{"threadId", other}}.dump());
    EXPECT_EQ(whole.size(), 2u);
    EXPECT_EQ(ok("chat_thread_rename", json{{"threadId", id}, {"title", "renamed"}}.dump()), true);
    EXPECT_EQ(ok("chat_thread_delete", json{{"threadId", id}}.dump()), true);
  });
  const bool answered = main_loop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  go_on.set_value();
  main_loop.get();
  EXPECT_TRUE(answered) << "the main loop's commands waited for the worker's read";

  const auto listed = worker.get();
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(read.size(), 50u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].thread_id, id);
    EXPECT_EQ(read[i].seq, i + 1);
    EXPECT_EQ(read[i].content, fmt::format("turn {}", i + 1));
  }
  EXPECT_TRUE(ok("chat_thread_messages", json{{"threadId", id}}.dump()).empty());
}

TEST_F(ChatCommands, StreamRefusesABadRequestBeforeAnyEvent) {
  const std::string id = new_thread();
  const json user = {{"role", "user"}, {"content", "hi"}};
  const struct {
    std::string args;
    std::string refusal;
  } cases[] = {
      {stream_args("   ", id, json::array({user})), "request_id must not be empty — events could not be attributed"},
      {stream_args("r1", " nope ", json::array({user})), "no chat thread 'nope' — the reply would have nowhere to live"},
      {stream_args("r1", std::string(5000, 't'), json::array({user})),
       "no chat thread '" + std::string(200, 't') + "…' — the reply would have nowhere to live"},
      {stream_args("r1", id, json::array({user, {{"role", " Model "}, {"content", "x"}}})),
       "unknown chat role ' Model ' (expected system | user | assistant)"},
      {stream_args("r1", id, json::array()), "a chat request needs at least one turn"},
      {stream_args("r1", id, json::array({json::array({"user"})})),
       "invalid args `messages` for command `llm_chat_stream`: invalid length 1, expected a role and a content"},
      {stream_args("r1", id, json::array({{{"role", "user"}}})),
       "invalid args `messages` for command `llm_chat_stream`: missing field `content`"},
      {R"({"requestId":"r1","providerId":"fake","threadId":")" + id +
           R"(","messages":[{"role":"user","content":"a","role":"system"}]})",
       "invalid args `messages` for command `llm_chat_stream`: duplicate field `role`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("llm_chat_stream", c.args), c.refusal) << c.args;
  EXPECT_TRUE(shell().events().empty());
  EXPECT_EQ(ok("llm_chat_cancel", R"({"requestId":"r1"})"), false);
  EXPECT_EQ(refusal("llm_chat_cancel", R"({"requestId":"  "})"), "request_id must not be empty — there is nothing to stop");
}

TEST_F(ChatCommands, StreamNumbersDeltasAcrossAToolRoundAndClosesOnce) {
  serve({scripts::openai_tool_calls({{.id = "call-1", .name = "session_surfaces", .argument_pieces = {"{}"}}}, "Looking"),
         scripts::openai_text({"Nothing ", "is open."})});
  call("session_report", R"({"surfaces":["notes"],"active":"notes"})", "window-2");
  const std::string id = new_thread();
  // Both turn forms, a role in capitals, and a request id with spaces that events keep as sent.
  const json messages = json::array({json::array({"SYSTEM", "be brief"}), {{"role", " user "}, {"content", "what is open?"}}});
  EXPECT_EQ(ok("llm_chat_stream", stream_args(" r1 ", " " + id + " ", messages)), nullptr);
  const auto events = until_closed();

  std::vector<std::string> names;
  std::uint32_t expected_seq = 0;
  for (const auto& event : events) {
    names.push_back(event.event);
    EXPECT_EQ(event.payload["request_id"], " r1 ");
    EXPECT_EQ(event.payload["thread_id"], id);
    if (event.event == "chat://delta") {
      EXPECT_EQ(event.payload["seq"], ++expected_seq);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"chat://delta", "chat://tool-started", "chat://tool", "chat://delta",
                                              "chat://delta", "chat://done"}));
  EXPECT_EQ(events[1].payload.dump(),
            R"({"request_id":" r1 ","thread_id":")" + id + R"(","tool":"session_surfaces","call_id":"call-1"})");
  EXPECT_EQ(events[2].payload.dump(),
            R"({"request_id":" r1 ","thread_id":")" + id +
                R"(","tool":"session_surfaces","call_id":"call-1","ok":true,"summary":"reported the open surfaces of this window"})");
  EXPECT_EQ(events.back().payload["text"], "LookingNothing is open.");
  // The tools saw the last window's report.
  const auto tool_result = m_fake.requests().at(1).json_body()["messages"].back()["content"].get<std::string>();
  EXPECT_NE(tool_result.find("window-2"), std::string::npos) << tool_result;
  EXPECT_EQ(ok("llm_chat_cancel", R"({"requestId":"r1"})"), false);  // finished: no entry left
}

// The desktop announces a change of the installed surfaces after each tool that succeeded and that
// the tool catalogue marks, and after no other.
TEST_F(ChatCommands, AnnouncesChangedSurfacesAfterTheToolsTheCatalogueMarks) {
  serve({scripts::openai_tool_calls({{.id = "call-1", .name = "surfaces_list", .argument_pieces = {"{}"}},
                                     {.id = "call-2", .name = "surface_remove", .argument_pieces = {R"({"surface_id":"ghost"})"}},
                                     {.id = "call-3", .name = "surface_install", .argument_pieces = {R"({"bundle":"/nowhere"})"}},
                                     {.id = "call-4", .name = "palette_list", .argument_pieces = {"{}"}}}),
         scripts::openai_text({"Done."})});
  const std::string id = new_thread();
  EXPECT_EQ(ok("llm_chat_stream", stream_args("r5", id, json::array({{{"role", "user"}, {"content", "tidy up"}}}))), nullptr);

  std::vector<std::string> marked;     // the succeeded tools the catalogue marks, in call order
  std::vector<std::string> announced;  // the tool each "surfaces://changed" came after
  std::string last_tool;
  for (const auto& event : until_closed()) {
    if (event.event == "chat://tool") {
      last_tool = event.payload["tool"].get<std::string>();
      if (event.payload["ok"] == true && agent::changes_surfaces(last_tool)) marked.push_back(last_tool);
    }
    if (event.event == "surfaces://changed") announced.push_back(last_tool);
  }
  EXPECT_EQ(marked, std::vector<std::string>{"surface_remove"});  // the install was refused
  EXPECT_EQ(announced, marked);
}

// The flag reaches the model call itself, so a Stop ends it while it waits for the next piece:
// the reply closes cancelled with what was sent so far, long before the provider finishes.
TEST_F(ChatCommands, CancelBeforeTheFirstPieceClosesCancelledWithoutWaitingForTheRest) {
  scripts::SseStyle slow;
  slow.pause = std::chrono::milliseconds(200);
  serve({scripts::openai_text({"one ", "two ", "three"}, "stop", slow)});
  const std::string id = new_thread();
  EXPECT_EQ(ok("llm_chat_stream", stream_args("r2", id, json::array({{{"role", "user"}, {"content", "go"}}}))), nullptr);
  EXPECT_EQ(ok("llm_chat_cancel", R"({"requestId":" r2 "})"), true);
  const auto events = until_closed();
  ASSERT_FALSE(events.empty());
  std::string sent;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].event, "chat://delta") << i;
    sent += events[i].payload["text"].get<std::string>();
  }
  EXPECT_EQ(events.back().event, "chat://cancelled");
  EXPECT_EQ(events.back().payload["text"], sent);
  // On a loaded machine the first piece may arrive before the flag is read; never more.
  EXPECT_TRUE(sent.empty() || sent == "one ") << sent;
}

// A Stop while a tool builds: the build's processes are ended, the turn closes as cancelled with
// the stopped build as its tool result, and the model is not asked again.
TEST_F(ChatCommands, StopDuringABuildEndsItAndAsksTheModelNothingMore) {
  const auto repo = dir() / "repo";
  const auto pid_file = dir() / "build.pid";
  test_support::write_file(repo / "surface.json", R"({"id":"slow","name":"Slow","version":"1.0.0","entry":"index.html"})");
  const auto bun = test_support::write_script(dir() / "fakes", "bun",
                                              "case \"$1\" in\n  run) echo $$ > " + pid_file.string() +
                                                  "; exec sleep 60 ;;\n  *) echo 1.1.38 ;;\nesac");
  setenv("VELLUMO_BUN", bun.c_str(), 1);
  const json folder = {{"folder", repo.string()}};
  serve({scripts::openai_tool_calls({{.id = "call-1", .name = "surface_build", .argument_pieces = {folder.dump()}}}),
         scripts::openai_text({"this must never be asked for"})});
  const std::string id = new_thread();
  EXPECT_EQ(ok("llm_chat_stream", stream_args("r4", id, json::array({{{"role", "user"}, {"content", "build it"}}}))), nullptr);
  for (int i = 0; i < 1000 && test_support::read_file(pid_file).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(test_support::read_file(pid_file).empty()) << "the build task never started";
  EXPECT_EQ(ok("llm_chat_cancel", R"({"requestId":"r4"})"), true);
  const auto events = until_closed();
  unsetenv("VELLUMO_BUN");

  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.event);
  EXPECT_EQ(names, (std::vector<std::string>{"chat://tool-started", "chat://tool", "chat://cancelled"}));
  EXPECT_EQ(m_fake.requests().size(), 1u);
  EXPECT_TRUE(test_support::ends_within(std::stoll(test_support::read_file(pid_file))));
  const auto stored = ok("chat_thread_messages", json{{"threadId", id}}.dump());
  ASSERT_FALSE(stored.empty());
  EXPECT_NE(stored.back()["content"].get<std::string>().find("'run the build task' was still running when you pressed Stop"),
            std::string::npos)
      << stored.back().dump();
}

TEST_F(ChatCommands, AProviderThatIsNotSetUpFailsByEvent) {
  const std::string id = new_thread();
  auto args = stream_args("r3", id, json::array({{{"role", "user"}, {"content", "go"}}}));
  args.replace(args.find("\"fake\""), 6, "\"absent\"");
  EXPECT_EQ(ok("llm_chat_stream", args), nullptr);
  const auto events = until_closed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "chat://failed");
  EXPECT_EQ(events[0].payload["message"], "provider 'absent' is not configured");
}

}  // namespace
