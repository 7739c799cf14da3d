// A full conversation turn of eight tool rounds against a provider on loopback, timed end to end.
// Prints the engine's own time per round (wall time less the server's deliberate pacing) and how
// many messages each turn stores.
//   turn_bench [turns]   (default 40)
#include "agent/host.h"
#include "core/store/provider_rows.h"
#include "support/http_request.h"
#include "core/store/store.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "driver/chat_stream.h"
#include "llm/credentials/credential_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The server's script, the check on outcome.rounds and the per-round averages all rest on this
// count. A turn takes one request more than this, nine in all, because the final answer needs its
// own.
constexpr int TOOL_ROUNDS = 8;
constexpr auto PACING = std::chrono::milliseconds(2);  // the server's pause before each reply

// dump() without an indent writes a single line and escapes line breaks inside strings, so one
// data line holds the whole chunk; the blank line after it ends the event.
std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// Sends text, then the tool call, then the finish reason, each as its own event. nlohmann reads a
// braced list as an object when every element is a pair led by a string, and as an array
// otherwise, so the extra braces around the choice are what make "choices" an array of one.
std::string tool_round_body(int round) {
  // The arguments are a string holding JSON text, not a nested object. The round number keeps ids
  // distinct within a turn, call_0 to call_7; the next turn uses the same ones again.
  const json call = {{"index", 0},
                     {"id", fmt::format("call_{}", round)},
                     {"type", "function"},
                     {"function", {{"name", "palette_list"}, {"arguments", "{}"}}}};
  return sse({{"choices", {{{"index", 0}, {"delta", {{"content", fmt::format("Round {} looks at palettes. ", round)}}}}}}}) +
         sse({{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {call}}}}}}}}) +
         sse({{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "tool_calls"}}}}}) +
         "data: [DONE]\n\n";
}

// The answer arrives as twenty small events rather than one. It carries no tool call and finishes
// with "stop", which marks the end of the turn for the client.
std::string final_body() {
  std::string body;
  for (int i = 0; i < 20; ++i)
    body += sse({{"choices", {{{"index", 0}, {"delta", {{"content", fmt::format("piece {} ", i)}}}}}}});
  return body + sse({{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}}}) +
         "data: [DONE]\n\n";
}

// One request per connection; replies are close-delimited. The nth request of a turn gets a
// tool call for n < 8 and the final answer otherwise.
class LoopbackProvider {
 public:
  // The port is left at zero, so the kernel picks a free one, and getsockname() writes it back
  // into address for base_url(). The socket is already listening when the constructor returns, so
  // a client may connect at once, even before the thread reaches accept().
  LoopbackProvider() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("turn_bench: loopback server");
      std::exit(1);
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  // The flag is set first, so that when shutdown() makes a blocked accept() fail, the loop in
  // serve() sees it and ends. The join has to finish before the members go, since serve() uses
  // them until it returns.
  ~LoopbackProvider() {
    m_stopping = true;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/v1", m_port); }
  // Must be called before each turn. A finished turn leaves the counter at 9, so without the reset
  // the next turn's first request would get the final answer and no tool round would run.
  void start_turn() { m_request_in_turn = 0; }
  // A running total since construction; the time of one turn is the difference between two
  // readings.
  Clock::duration server_busy() const { return std::chrono::nanoseconds(m_busy_ns.load()); }

 private:
  void serve() {
    const std::string tool_rounds_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    // This reply is the same in every turn, so it is built once, outside the timed stretch. Tool
    // replies depend on the round and are built per request.
    const std::string final_reply = tool_rounds_head + final_body();
    while (!m_stopping) {
      const int client = accept(m_fd, nullptr, nullptr);
      if (client < 0) continue;
      bench_support::read_http_request(client);
      const auto began = Clock::now();
      std::this_thread::sleep_for(PACING);
      const int n = m_request_in_turn++;
      const std::string reply = n < TOOL_ROUNDS ? tool_rounds_head + tool_round_body(n) : final_reply;
      // Pacing and reply building are the server's time, not the engine's.
      m_busy_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
      // The busy time is booked before the first byte goes out: the client cannot finish a turn
      // without its last reply, so a reading taken after the turn covers all nine requests. send()
      // may accept only part of the buffer, hence the loop, and MSG_NOSIGNAL turns a vanished
      // client into an error return instead of a fatal signal.
      for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t wrote = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
      }
      close(client);
    }
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping = false;
  // Reset on the benchmark's thread and advanced on the server's, hence atomic.
  std::atomic<int> m_request_in_turn = 0;
  std::atomic<long long> m_busy_ns = 0;
  std::thread m_thread;
};

// Answers every tool with a small palette listing, the shape the real host gives.
class BenchHost final : public agent::host::AgentHost {
 public:
  using HostAnswer = agent::host::HostAnswer;
  json session_surfaces() override { return json::object(); }
  HostAnswer surfaces() override { return json::object(); }
  HostAnswer surface_read(const std::string&, const std::string&) override { return json::object(); }
  HostAnswer surface_call(const std::string&, const std::string&, const json&) override { return json::object(); }
  HostAnswer surface_create(const std::string&, const std::optional<std::string>&,
                            const std::optional<std::string>&) override {
    return json::object();
  }
  HostAnswer surface_clone(const std::string&, const std::optional<std::string>&,
                           const std::optional<std::string>&) override {
    return json::object();
  }
  HostAnswer surface_write(const std::string&, const std::string&, const std::string&) override { return json::object(); }
  HostAnswer surface_build(const std::string&) override { return json::object(); }
  HostAnswer surface_install(const std::string&) override { return json::object(); }
  HostAnswer surface_upgrade(const std::string&) override { return json::object(); }
  HostAnswer surface_remove(const std::string&) override { return json::object(); }
  // The one tool the scripted replies call, so the one answer here with content; the other methods
  // return empty objects.
  HostAnswer palette_list() override {
    return json{{"palettes", {{{"palette_id", "vellumo"}, {"name", "Vellumo"}}}}, {"active", {{"palette_id", "vellumo"}}}};
  }
  HostAnswer palette_set(const std::string&, const std::optional<std::string>&, const json&,
                         std::optional<bool>) override {
    return json::object();
  }
  HostAnswer preference_set(const std::string&, const std::string&) override { return json::object(); }
};

// CPU time of the calling thread: the engine's work without the waits a loaded machine adds.
Clock::duration thread_cpu() {
  // Counts the calling thread alone, so both readings of a pair must be taken on the same thread.
  // The loopback server's work, done on its own thread, stays out of the difference.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Leaves through std::exit, which does not destroy main's locals, so neither the provider's
// destructor nor the folder removal at the end of main runs.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "turn_bench: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 and is raised to 1. At least one turn must run, because the
  // percentile lookup and back() below need non-empty vectors.
  const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  // mkdtemp() replaces the X's in place, so the pattern must be a writable string, and it holds
  // the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-turn-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("no temporary folder");
  const std::filesystem::path dir = pattern;

  auto store = core::store::Store::open(dir / "vellumo.db");
  if (!store) fail(store.error().text());
  auto credentials = llm::credentials::CredentialStore::open(dir / "llm-credentials");
  if (!credentials) fail(credentials.error().text());
  if (auto key = credentials->put_api_key("bench", "sk-bench-key"); !key) fail(key.error().text());
  // Has to exist before the row is written, as the row's base_url contains the port chosen at run
  // time. The id "bench" must match in the stored key, the row and each turn's request.
  LoopbackProvider provider;
  const core::store::providers::LlmProviderRow row{.provider_id = "bench",
                                                   .kind = "openai-compatible",
                                                   .base_url = provider.base_url(),
                                                   .model = "bench-model",
                                                   .auth_method = "api_key"};
  if (auto put = core::store::llm_provider_put(*store, row); !put) fail(put.error().text());
  const driver::DataPaths paths{.data_dir = dir, .credentials_dir = dir / "llm-credentials", .database = dir / "vellumo.db"};
  driver::Services services{.store = *store, .credentials = *credentials, .clock = driver::system_clock(), .paths = paths};
  // All turns share this one conversation, so its message count keeps growing and each turn's
  // share is found by subtraction.
  auto thread = driver::chat::chat_thread_create(services, {.title = "bench"});
  if (!thread) fail(thread.error());

  BenchHost host;
  std::vector<double> own_ms_per_round;
  std::vector<double> cpu_ms_per_round;
  std::size_t stored_before = 0;
  std::size_t writes_per_turn = 0;
  for (int turn = 0; turn < turns; ++turn) {
    provider.start_turn();
    const auto busy_before = provider.server_busy();
    const auto began = Clock::now();
    const auto cpu_began = thread_cpu();
    const auto turned = driver::chat_stream::chat_stream_tool_turn(
        services, host,
        {.provider_id = "bench",
         .thread_id = thread->thread_id,
         .system = std::string("You are a benchmark."),
         .messages = {llm::ChatMessage{.role = llm::ChatRole::User, .content = "go"}}});
    const auto wall = Clock::now() - began;
    const auto cpu = thread_cpu() - cpu_began;
    if (!turned) fail(turned.error());
    const auto& outcome = *turned;
    if (outcome.error) fail(*outcome.error);
    // A turn with fewer or more rounds would make the division by TOOL_ROUNDS meaningless, so the
    // run stops instead of printing a skewed figure.
    if (outcome.rounds != TOOL_ROUNDS) fail(fmt::format("expected {} rounds, ran {}", TOOL_ROUNDS, outcome.rounds));
    // With 30 ms of wall time and 20 ms of server time, 10 ms remain, or 1.25 ms per round. The
    // ninth request, the final answer, is spread over the eight rounds.
    const auto own = wall - (provider.server_busy() - busy_before);
    own_ms_per_round.push_back(ms(own) / TOOL_ROUNDS);
    cpu_ms_per_round.push_back(ms(cpu) / TOOL_ROUNDS);

    // Read back after both clocks have stopped, so this query is not part of the figures. The
    // value printed at the end is that of the last turn.
    auto messages = driver::chat_messages::chat_thread_messages(services, {.thread_id = thread->thread_id});
    if (!messages) fail(messages.error());
    writes_per_turn = messages->size() - stored_before;
    stored_before = messages->size();
  }

  std::ranges::sort(own_ms_per_round);
  std::ranges::sort(cpu_ms_per_round);
  // Takes the element at q * (size - 1), rounded down, without interpolating. With 40 turns the
  // median is index 19 (from 19.5) and p90 is index 35 (from 35.1). The vector must be sorted and
  // not empty.
  const auto at = [](const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
  };
  // The 9 is written out in the text and must be changed along with TOOL_ROUNDS.
  std::printf("turns: %d, tool rounds per turn: %d (9 model calls), server pacing: %lld ms per reply\n", turns,
              TOOL_ROUNDS, static_cast<long long>(PACING.count()));
  std::printf("own time per round (wall less pacing): median %.3f ms, p90 %.3f ms, max %.3f ms (aim: under 2 ms)\n",
              at(own_ms_per_round, 0.5), at(own_ms_per_round, 0.9), own_ms_per_round.back());
  std::printf("CPU time of the turn's thread per round: median %.3f ms, p90 %.3f ms\n", at(cpu_ms_per_round, 0.5),
              at(cpu_ms_per_round, 0.9));
  std::printf("store writes per turn: %zu messages\n", writes_per_turn);

  // The error code overload keeps a failed cleanup from throwing after the results are printed.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
