/*
 * Runs SurfaceBackends against real child processes. Each test installs one or more surfaces with
 * the fake backend and makes calls: the first call to a surface in a scope starts a process, and
 * later ones share it until it breaks the protocol, exits, misses the deadline, is replaced after
 * a reinstall or is shut down. Results are checked from the answer, from status(), from the
 * process table by pid and from the log file. Log lines and process ends can lag behind a call, so
 * many checks poll. A manager stops its processes when it is destroyed, which cleans up after each
 * test.
 */
#include "surface/backend/backends.h"

#include "support/os_fault.h"
#include "surface/backend/backend_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fmt/format.h>

#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test_support::ends_within;
using test_support::process_running;
using nlohmann::json;
using surface::backend::BackendScope;
using surface::backend::SurfaceBackends;

class Backends : public backend_test::BackendTest {};

TEST_F(Backends, SendsOneLinePerRequestWithIdsCountingFromOne) {
  install();
  SurfaceBackends backends(logs());
  auto first = call(backends, "  request ");
  ASSERT_TRUE(first) << first.error().message;
  // The "request" method returns the request it received. dump() sorts the keys by name, so the
  // order on the wire is checked in the log further down.
  EXPECT_EQ(first->dump(), R"({"id":1,"jsonrpc":"2.0","method":"request"})");
  auto error = call(backends, "error", {{"code", -32601}, {"message", "no such method"}});
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message, "the backend answered with an error (-32601): no such method");
  auto third = call(backends, "request", {{"a", 1}});
  ASSERT_TRUE(third) << third.error().message;
  // The call that failed used up id 2, so this one carries 3. The key "params" is present here and
  // was left out of the first request, which had none.
  EXPECT_EQ(third->dump(), R"({"id":3,"jsonrpc":"2.0","method":"request","params":{"a":1}})");

  const auto log = log_text();
  EXPECT_NE(log.find(R"(> {"jsonrpc":"2.0","id":1,"method":"request"})"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(> {"jsonrpc":"2.0","id":3,"method":"request","params":{"a":1}})"), std::string::npos);
  const auto start = log.substr(0, log.find('\n'));
  EXPECT_THAT(start, testing::MatchesRegex(R"(\[[0-9]+\] \[demo\] = starting pid [0-9]+: .*/surfaces/demo/bin/backend \[\] \(cwd .*/surfaces/demo\))"));

  // The line of a request and that of its answer are written while the other side goes on; each
  // answer's line still follows its request's, however fast the backend answers.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(call(backends, "echo"));
  constexpr std::string_view label = "] [demo] ";
  // Reduces the log to one character per line, the tag behind the label: "=" for a start, ">" for
  // a request and "<" for an answer. Order and count can then be compared as one string.
  const auto tags = [&] {
    std::string found;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);)
      if (const auto at = line.find(label); at != std::string::npos) found += line[at + label.size()];
    return found;
  };
  std::string expected = "=";
  // Three calls above and 300 echoes give 303 pairs after the single start line.
  for (int i = 0; i < 303; ++i) expected += "><";
  // The last answer's line may still be on its way to the log when its call returns.
  for (int i = 0; i < 400 && tags().size() < expected.size(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(tags(), expected);
}

TEST_F(Backends, StartsTheDeclaredProgramInItsBundleWithItsArguments) {
  // The argument with a space shows that arguments arrive one by one and are not split again on
  // the way.
  install("demo", {"plain", "two words"});
  SurfaceBackends backends(logs());
  auto args = call(backends, "args");
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(*args, json({"plain", "two words"}));
  auto cwd = call(backends, "cwd");
  ASSERT_TRUE(cwd);
  // The child reports its folder with symbolic links resolved, so the expected path is resolved
  // too; the temporary folder may lie behind a link.
  EXPECT_EQ(std::filesystem::path(cwd->get<std::string>()), std::filesystem::canonical(surfaces() / "demo"));
  EXPECT_NE(log_text().find(R"(bin/backend ["plain", "two words"] (cwd )"), std::string::npos) << log_text();
}

// An error sent in proper form is an answer like any other and leaves the process running. Output
// that breaks the protocol leaves it unclear which answer belongs to which request, so the process
// is stopped. An exit ends it as well.
TEST_F(Backends, AppliesTheAnswerRulesAndStopsTheProcessOnlyOnABreak) {
  install();
  const std::string broke = "the backend broke the protocol: ";
  const struct {
    std::string method;
    json params;
    std::optional<json> result;  // none: a failure with `message`
    std::string message;         // a failure's text, or its start when it ends in "…"
    bool stopped;
  } cases[] = {
      {"echo", {{"a", 1}}, json{{"a", 1}}, "", false},
      {"null", nullptr, json(nullptr), "", false},
      {"notify", nullptr, json("after notice"), "", false},
      {"flood", {{"lines", 2000}}, json("flooded"), "", false},
      {"error", {{"code", -32601}, {"message", "no such method"}, {"data", {1}}}, std::nullopt,
       "the backend answered with an error (-32601): no such method — data: [1]", false},
      {"error", "not an object", std::nullopt, "the backend answered with an error (?): no message", false},
      {"both", nullptr, std::nullopt, "the backend answered with an error (1): both", false},
      {"blank", nullptr, std::nullopt, broke + "the answer is not JSON: the line is empty", true},
      {"non-json", nullptr, std::nullopt, broke + "the answer is not JSON: unexpected 'h' at byte 2", true},
      {"array", nullptr, std::nullopt, broke + "the answer is not a JSON object", true},
      {"other-id", nullptr, std::nullopt, broke + "the answer carries id 3 but id 2 was asked", true},
      {"text-id", nullptr, std::nullopt, broke + "the answer's id is not a request id", true},
      {"say", {{"line", R"({"id":1,"id":2,"result":"read by its last id"})"}}, std::nullopt,
       broke + "the answer is not JSON: duplicate field `id`", true},
      {"neither", nullptr, std::nullopt, broke + "the answer carries neither 'result' nor 'error'", true},
      {"exit", {{"code", 3}}, std::nullopt, "the backend exited while answering (exit status 3)", true},
  };
  // A new manager per row starts a new process whose ids begin at 1 again, so no row depends on
  // the one before and the ids in the messages hold.
  for (const auto& c : cases) {
    SurfaceBackends backends(logs());
    const auto pid = pid_of(backends);
    // The "pid" call took id 1, so each case's request carries id 2.
    auto answer = call(backends, c.method, c.params);
    // A null answer is a success: the optional then holds json(nullptr), and only nullopt leads to
    // the failure branch.
    if (c.result) {
      ASSERT_TRUE(answer) << c.method << ": " << answer.error().message;
      EXPECT_EQ(*answer, *c.result) << c.method;
    } else {
      ASSERT_FALSE(answer) << c.method;
      auto expected = c.message;
      if (expected.ends_with("…")) {
        EXPECT_TRUE(answer.error().message.starts_with(expected.substr(0, expected.size() - 3))) << answer.error().message;
      } else {
        EXPECT_EQ(answer.error().message, expected) << c.method;
      }
      EXPECT_EQ(answer.error().log_path, logs() / "demo.log");
    }
    // The manager must know the state as soon as the call returns, while the process itself is
    // given some time to disappear below.
    EXPECT_EQ(backends.status("demo", {}).running, !c.stopped) << c.method;
    if (c.stopped) {
      EXPECT_TRUE(ends_within(pid)) << c.method;
    }
  }
}

TEST_F(Backends, AStaleSecondAnswerBreaksTheNextCall) {
  install();
  SurfaceBackends backends(logs());
  // The backend answers this request twice. The call takes the first line, and the second, also
  // with id 1, stays unread until the next call meets it.
  ASSERT_EQ(call(backends, "twice").value_or(json()), json("first"));
  auto next = call(backends, "echo");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "the backend broke the protocol: the answer carries id 1 but id 2 was asked");
  auto fresh = call(backends, "request");
  ASSERT_TRUE(fresh) << fresh.error().message;
  // The break ended the old process, and a new one counts its requests from 1 again.
  EXPECT_EQ((*fresh)["id"], 1);
}

TEST_F(Backends, ABannerOnStdoutBreaksTheFirstCallWhileOneOnStderrIsOnlyLogged) {
  // Two surfaces, because each has its own process and log: one greets on stdout, where every line
  // is taken for a protocol message, the other on stderr, which goes to the log with the tag "!".
  install("noisy", {"--banner"});
  install("chatty", {"--stderr-banner"});
  SurfaceBackends backends(logs());
  auto noisy = call(backends, "echo", 1, "noisy");
  ASSERT_FALSE(noisy);
  EXPECT_EQ(noisy.error().message, "the backend broke the protocol: the answer is not JSON: unexpected 'b' at byte 1");
  auto chatty = call(backends, "echo", 1, "chatty");
  ASSERT_TRUE(chatty) << chatty.error().message;
  auto said = call(backends, "stderr", {{"text", "a note\r"}}, "chatty");
  ASSERT_TRUE(said);
  // The logs are read once below, without polling, so the test relies on the last stderr lines
  // being written by the time this returns.
  backends.shutdown_all();
  const auto log = log_text("chatty.log");
  EXPECT_NE(log.find("] [chatty] ! backend ready on stderr\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] [chatty] ! a note\n"), std::string::npos) << log;
  EXPECT_NE(log_text("noisy.log").find("] [noisy] < backend ready\n"), std::string::npos);
}

// The deadline covers the whole call: waiting for an answer, writing a request that nobody reads,
// and reading notifications that are not the answer. A backend told to ignore SIGTERM must still
// be gone afterwards.
TEST_F(Backends, StopsABackendThatDoesNotAnswerOrReadInTime) {
  install("slow");
  install("deaf", {"--no-read"});
  install("stubborn", {"--ignore-term"});
  install("chatty");
  SurfaceBackends backends(logs(), 1s);
  const std::string big(1 << 20, 'x');  // more than a pipe holds
  const struct { std::string_view id; std::string method; json params; } cases[] = {
      {"slow", "sleep", {{"ms", 30000}}},
      {"deaf", "echo", big},
      {"stubborn", "sleep", {{"ms", 30000}}},
      {"chatty", "chatter", nullptr},  // notifications without end hold no call past its deadline
  };
  for (const auto& c : cases) {
    // 0 means that the end of the process is not checked. The deaf backend reads nothing, so
    // asking for its pid would itself run into the deadline.
    const auto pid = c.id == "deaf" || c.id == "chatty" ? 0 : pid_of(backends, c.id);
    const auto started = std::chrono::steady_clock::now();
    auto answer = call(backends, c.method, c.params, c.id);
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error().message, "the backend did not answer '" + c.method +
                                          "' within 1s — it was stopped, and the next call starts a fresh one");
    // Long before the backend would have answered: the deadline, not the backend, ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.id;
    if (pid) {
      EXPECT_TRUE(ends_within(pid)) << c.id;
    }
    EXPECT_FALSE(backends.status(c.id, {}).running);
    EXPECT_NE(log_text(std::string(c.id) + ".log").find("# stopped"), std::string::npos);
  }
}

TEST_F(Backends, ReportsAnExitWhileAChildOfItsOwnStillHoldsItsOutput) {
  install();
  SurfaceBackends backends(logs(), 30s);
  // The backend leaves a child behind that inherited its output, so the pipe does not close when
  // the backend exits. The manager has to notice the exit itself. The child's pid is put into this
  // file so the test can end it.
  const auto marker = dir() / "orphan.pid";
  const auto started = std::chrono::steady_clock::now();
  auto answer = call(backends, "exit-leaving-child", {{"marker", marker.string()}, {"code", 4}});
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(static_cast<pid_t>(std::stol(surface_test::read_text(marker))), SIGKILL);
  // The checks come after the kill, so a failed assertion does not leave the orphan running.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "the backend exited while answering (exit status 4)");
  EXPECT_LT(took, 15s);  // the exit, not the deadline, ended the call
  EXPECT_FALSE(backends.status("demo", {}).running);
}

// Lines nobody asked for: notifications are dropped whether or not a call waits; anything else
// waits for the next call, up to a bound past which the backend has flooded its output.
TEST_F(Backends, DropsNotificationsWrittenWhileNoCallWaits) {
  install();
  SurfaceBackends backends(logs());
  // 5000 lines are far more than the 1024 that may wait unread, so this passes only if
  // notifications are not counted.
  ASSERT_EQ(call(backends, "flood-after", {{"lines", 5000}, {"notify", true}}).value_or(json()), json("flooded"));
  // The last notification in the log shows that the reader has gone through all of them before the
  // next call is made.
  ASSERT_TRUE(log_shows(R"(< {"method":"tick","n":4999})"));
  auto after = call(backends, "echo", 1);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(*after, 1);
}

TEST_F(Backends, StopsABackendThatLeavesMoreUnreadThanMayWait) {
  install();
  SurfaceBackends backends(logs());
  const auto pid = pid_of(backends);
  ASSERT_EQ(call(backends, "flood-after", {{"lines", 3000}}).value_or(json()), json("flooded"));
  std::uint64_t bytes = 0;
  // The junk lines are numbered from 0, so the bound of 1024 is passed by the line numbered 1024,
  // the 1025th. Together they have 9140 bytes: six fixed ones per line, 6150, and 2990 digits. It
  // is the count of lines, not the 16 MiB, that is exceeded.
  for (int i = 0; i <= 1024; ++i) bytes += ("junk " + std::to_string(i) + "\n").size();
  // Waits until the reader has hit the bound, so the call below surely meets a flooded backend.
  ASSERT_TRUE(log_shows(fmt::format("! flooded output (1025 lines, {} bytes unread) — stopping the backend", bytes)));
  // The flood happened between calls, so the next call is the one that reports it; it fails
  // instead of quietly starting a new process.
  auto next = call(backends, "echo", 1);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message,
            fmt::format("the backend broke the protocol: it wrote 1025 lines ({} bytes) that no request asked for — at "
                        "most 1024 lines or 16 MiB may wait unread",
                        bytes));
  EXPECT_TRUE(ends_within(pid));
  EXPECT_FALSE(backends.status("demo", {}).running);
}

TEST_F(Backends, ReadsALineOf64MiBAndStopsAtOneByteMoreWithoutALineFeed) {
  install();
  SurfaceBackends backends(logs(), 100s);  // 64 MiB through a pipe is slow on a loaded machine
  constexpr std::size_t limit = 64ull * 1024 * 1024;
  auto fits = call(backends, "big", {{"size", limit}, {"newline", true}});
  ASSERT_TRUE(fits) << fits.error().message;
  // The limit applies to the whole line, not to the string in it: the 20 characters around the
  // text leave 67108844 for the text itself.
  EXPECT_EQ(fits->get_ref<const std::string&>().size(), limit - std::string(R"({"id":1,"result":""})").size());
  // The same process must still answer after a line of the full size.
  const auto pid = pid_of(backends);
  // No line feed ever comes, so the reader has to give up by counting, at byte 67108865, rather
  // than wait for the end of the line.
  auto over = call(backends, "big", {{"size", limit + 1}, {"newline", false}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "the backend wrote 67108865 bytes without a line break — a JSON-RPC frame is one line");
  EXPECT_TRUE(ends_within(pid));
  const auto log = surface_test::read_text(logs() / "demo.log");
  EXPECT_NE(log.find("! oversized frame (67108865 bytes, no line break) — stopping the backend"), std::string::npos);
}

TEST_F(Backends, RunsOneProcessPerScopeEachWithItsOwnLog) {
  install();
  SurfaceBackends backends(logs());
  // Ids and scopes are trimmed, and the scope is put in lower case: " W2 " ends up in demo-w2.log.
  // The scope used by default adds nothing to the name of the log.
  const auto main_pid = pid_of(backends, " demo ");
  const auto window_pid = pid_of(backends, "demo", BackendScope::make(" W2 "));
  EXPECT_NE(main_pid, window_pid);
  EXPECT_TRUE(std::filesystem::exists(logs() / "demo.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "demo-w2.log"));
  EXPECT_EQ(pid_of(backends), main_pid);

  // A refused call still names the log it would have had, but creates no file for it.
  auto refused = call(backends, "echo", nullptr, "Not An Id", BackendScope::make("w2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "'Not An Id' is not a surface id");
  EXPECT_EQ(refused.error().log_path, logs() / "Not An Id-w2.log");
  EXPECT_FALSE(std::filesystem::exists(refused.error().log_path));
  auto padded = call(backends, "", nullptr, "  demo ");
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error().surface_id, "demo");
  EXPECT_EQ(padded.error().message, "a backend call must name a method (for example \"demo.read\")");
}

TEST_F(Backends, RefusesWhatItCannotStartWithTheReason) {
  install();
  // This bundle gets no "backend" entry, so it is installed but has nothing to start.
  const auto plain = surface_test::make_bundle(dir(), "plain", "", "bundle-plain");
  ASSERT_TRUE(surface::install::install_bundle(store(), surfaces(), plain, 100));
  SurfaceBackends backends(logs());
  auto ghost = call(backends, "echo", nullptr, "ghost");
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error().message, "no surface 'ghost' is installed on this machine");
  auto none = call(backends, "echo", nullptr, "plain");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "surface 'plain' declares no backend — there is nothing to start");
  {
    // The fault ends with this block, so the spawn failure cannot reach the log case below.
    const auto fault = test_support::OsFault::fail<&core::os::OsCalls::posix_spawn>(EAGAIN, {.path_has = "bin/backend"});
    auto failed = call(backends, "echo");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "its declared backend 'bin/backend' could not be started: Resource temporarily unavailable");
  }
  surface_test::write_file(dir() / "not-a-folder", "x");
  // The parent of the log folder is a plain file, so the folder cannot be made. A backend whose
  // log cannot be opened is not started at all.
  SurfaceBackends unloggable(dir() / "not-a-folder" / "surface-backends");
  auto no_log = unloggable.call(store(), surfaces(), "demo", {}, {.method = "echo"});
  ASSERT_FALSE(no_log);
  EXPECT_EQ(no_log.error().message, "its log at " + (dir() / "not-a-folder" / "surface-backends" / "demo.log").string() +
                                        " could not be opened: Not a directory");
  EXPECT_FALSE(unloggable.status("demo", {}).running);
}

TEST_F(Backends, AReinstallReplacesTheProcessUnlessTheNewOneCannotStart) {
  install();
  SurfaceBackends backends(logs());
  const auto first = pid_of(backends);
  // The later install time marks the running process as outdated. It is the next call that
  // replaces it, not the installation.
  install("demo", {}, 200);
  const auto second = pid_of(backends);
  EXPECT_NE(first, second);
  EXPECT_TRUE(ends_within(first));
  EXPECT_NE(log_text().find("# stopping pid " + std::to_string(first) +
                            " — the surface was reinstalled — this process belongs to the previous bundle"),
            std::string::npos);

  install("demo", {}, 300);
  // The new bundle now lacks its program. The call is refused, but the process from the bundle
  // before is kept, because it is stopped only once a successor can be started.
  std::filesystem::remove(surfaces() / "demo" / "bin" / "backend");
  auto refused = call(backends, "pid");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "its declared backend 'bin/backend' is not in the installed bundle: No such file or directory");
  const auto status = backends.status("demo", {});
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, second);
}

// The declaration is remembered per manifest text: a new declaration must still be seen when the
// install time stays the same.
TEST_F(Backends, ANewBackendDeclarationReplacesTheProcessAtTheSameInstallTime) {
  install("demo", {"old"});
  SurfaceBackends backends(logs());
  const auto first = pid_of(backends);
  // Installs with the same default time as before, so only the changed argument in the manifest
  // tells the two declarations apart.
  install("demo", {"new"});
  auto args = call(backends, "args");
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(*args, json({"new"}));
  EXPECT_NE(pid_of(backends), first);
  EXPECT_TRUE(ends_within(first));
}

TEST_F(Backends, ABackendThatDiedBetweenCallsFailsOnceThenStartsAfresh) {
  install();
  SurfaceBackends backends(logs());
  const auto pid = pid_of(backends);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The manager learns of the death on its own a little later; this allows it about a second.
  for (int i = 0; i < 100 && backends.status("demo", {}).running; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(backends.status("demo", {}).running);
  // The caller is told once that the backend died and how. The request is not silently given to a
  // new process; the call after this one starts it.
  auto once = call(backends, "pid");
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().message, "the backend exited before the request could be sent (killed by signal 9)");
  EXPECT_NE(pid_of(backends), pid);
}

TEST_F(Backends, ReportsStatusWithoutStartingAnything) {
  install();
  SurfaceBackends backends(logs());
  // Asking for a scope that never ran gives its log path and no pid, and must create neither a
  // process nor the log folder.
  const auto never = backends.status(" demo ", BackendScope::make("w2"));
  EXPECT_EQ(never.surface_id, "demo");
  EXPECT_FALSE(never.running);
  EXPECT_FALSE(never.pid);
  EXPECT_EQ(never.log_path, (logs() / "demo-w2.log").string());
  EXPECT_FALSE(std::filesystem::exists(logs()));
  const auto pid = pid_of(backends);
  const auto running = backends.status("demo", {});
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.pid, pid);
}

TEST_F(Backends, AnswersTwoThreadsOneAfterTheOther) {
  install();
  SurfaceBackends backends(logs(), 2s);
  // Starts the process beforehand, so the time measured below holds the two calls and not the
  // start.
  ASSERT_TRUE(call(backends, "echo"));
  const auto started = std::chrono::steady_clock::now();
  std::expected<json, surface::backend::SurfaceBackendError> a, b;
  // Each thread writes its own result, and both are read after join(). The second call waits for
  // the first: 600 ms each make at least 1200 ms, where calls side by side would take about half.
  // Both still fit into the deadline of 2 seconds.
  std::thread other([&] { a = call(backends, "sleep", {{"ms", 600}}); });
  b = call(backends, "sleep", {{"ms", 600}});
  other.join();
  EXPECT_TRUE(a) << a.error().message;
  EXPECT_TRUE(b) << b.error().message;
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
}

TEST_F(Backends, StopsByWindowBySurfaceAndAllIncludingGrandchildren) {
  install("demo");
  install("other");
  const auto marker = dir() / "grandchild.pid";
  SurfaceBackends backends(logs());
  const auto w2 = BackendScope::make("w2");
  const auto demo_main = pid_of(backends, "demo");
  const auto demo_w2 = pid_of(backends, "demo", w2);
  const auto other_w2 = pid_of(backends, "other", w2);
  // Uses the default scope, so it starts a fourth process, "other" outside w2, which has a child
  // of its own.
  auto grandchild = call(backends, "grandchild", {{"marker", marker.string()}}, "other");
  ASSERT_TRUE(grandchild) << grandchild.error().message;
  const auto grandchild_pid = std::stoul(surface_test::read_text(marker));
  ASSERT_TRUE(process_running(static_cast<std::uint32_t>(grandchild_pid)));

  EXPECT_EQ(backends.shutdown_window(BackendScope::make("nobody")), 0u);
  // Stopping a surface reaches all its scopes, here the default one and w2, and leaves the other
  // surface alone.
  EXPECT_EQ(backends.shutdown_surface(" demo "), 2u);
  EXPECT_TRUE(ends_within(demo_main));
  EXPECT_TRUE(ends_within(demo_w2));
  EXPECT_TRUE(process_running(other_w2));
  EXPECT_NE(log_text("demo-w2.log").find("the surface it belongs to was reinstalled or removed"), std::string::npos);

  // Stopping a window reaches all surfaces in it. The demo process of w2 is already gone, so one
  // is left to count.
  EXPECT_EQ(backends.shutdown_window(w2), 1u);
  EXPECT_TRUE(ends_within(other_w2));
  EXPECT_NE(log_text("other-w2.log").find("# stopping pid " + std::to_string(other_w2) + " — its window was closed"),
            std::string::npos);
  EXPECT_TRUE(process_running(static_cast<std::uint32_t>(grandchild_pid)));  // it belongs to "other" in "main"

  backends.shutdown_all();
  // The grandchild was not started by the manager, yet it must go too: stopping a backend takes
  // its descendants along.
  EXPECT_TRUE(ends_within(static_cast<std::uint32_t>(grandchild_pid)));
  EXPECT_NE(log_text("other.log").find("— Vellumo is shutting down"), std::string::npos);
  EXPECT_FALSE(backends.status("other", {}).running);
}

TEST_F(Backends, EndingTheManagerStopsItsProcesses) {
  install();
  std::uint32_t pid = 0;
  {
    SurfaceBackends backends(logs());
    pid = pid_of(backends);
  }
  EXPECT_TRUE(ends_within(pid));
  // Read without polling: once the destructor has returned, the closing line must already be in
  // the file.
  const auto log = log_text();
  EXPECT_NE(log.find("# stopping pid " + std::to_string(pid) + " — Vellumo is shutting down"), std::string::npos);
  // The first and the last match are the same place, so the text occurs exactly once.
  EXPECT_EQ(log.find("stopping pid"), log.rfind("stopping pid"));  // one stop only
  EXPECT_TRUE(log.ends_with("# stopped\n"));
}

}  // namespace
