// The streaming chat client's own cost on a real loopback stream of small text events, beside
// what `curl -N` needs to read the same stream from the same server (the floor).
// Each run: wall time of the whole stream minus the server's measured pauses, per event.
#include "llm/client/stream_chat.h"
#include "support/send_all.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each stream carries this many text events, and both per-event figures divide by it. With bursts
// of 50 the server pauses before events 50, 100 and so on up to 4950, so 99 times a stream.
constexpr int EVENTS = 5000;
constexpr int EVENTS_PER_BURST = 50;  // then the server pauses, as a model's token bursts do
constexpr auto PAUSE = 1ms;
constexpr int RUNS = 7;

// Frames one event as an HTTP chunk, with its byte count in hexadecimal: the 14 bytes of "data:
// [DONE]\n\n" go out under the size line "e".
std::string chunk_of(std::string_view event) {
  return fmt::format("{:x}\r\n{}\r\n", event.size(), event);
}

std::string sse(const nlohmann::json& data) { return "data: " + data.dump() + "\n\n"; }

// The content cycles from "tok0 " to "tok9 ", so the events all have the same length whatever
// their number.
std::string text_event(int i) {
  return sse({{"id", "chatcmpl-bench"}, {"object", "chat.completion.chunk"}, {"created", 1700000000}, {"model", "bench"},
              {"choices", {{{"index", 0}, {"delta", {{"content", fmt::format("tok{} ", i % 10)}}}, {"finish_reason", nullptr}}}}});
}

// Serves every connection the same stream; records how long it paused on purpose.
class StreamServer {
 public:
  StreamServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname then reads back the one chosen, which
    // url() needs.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 16);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Events are built and framed before any connection, which keeps the cost of making JSON out
    // of the timed stream.
    for (int i = 0; i < EVENTS; ++i) m_events.push_back(chunk_of(text_event(i)));
    m_finish = chunk_of(sse({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}})) +
               chunk_of("data: [DONE]\n\n") + "0\r\n\r\n";
    // The thread starts last because it reads the socket, the events and the closing chunks
    // without a lock; they must not change from here on.
    m_thread = std::thread([this] { accept_loop(); });
  }
  // Shutting down the listening socket makes the blocked accept fail, which ends accept_loop and
  // lets join return.
  ~StreamServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", m_port); }
  // Covers the latest stream only, so read it after a client has received the whole stream and
  // before the next one connects.
  Clock::duration paused() const { return Clock::duration(m_paused.load()); }

 private:
  void accept_loop() {
    while (true) {
      const int client = ::accept(m_fd, nullptr, nullptr);
      if (client < 0) return;
      // Connections are served one after another on this thread, so two streams cannot mix their
      // pauses in m_paused.
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    // Turns off Nagle's algorithm, which could hold a small event back until earlier data is
    // acknowledged and add that wait to the figures.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char buffer[8192];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // Request bodies here are small; one more read finishes one that did not come with the head.
    const auto length_at = request.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", and stoul stops at the line end. If the header is
    // not found, the body counts as empty.
    const std::size_t length = length_at == std::string::npos ? 0 : std::stoul(request.substr(length_at + 16));
    // The 4 is the blank line that ends the head. The body is drained although its content is
    // ignored, since closing a socket with unread bytes can reset the connection and cut off the
    // client's stream.
    while (request.size() < request.find("\r\n\r\n") + 4 + length) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    m_paused = 0;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!bench_support::send_all(client, head)) return;
    for (int i = 0; i < EVENTS; ++i) {
      if (i > 0 && i % EVENTS_PER_BURST == 0) {
        // sleep_for may last longer than asked, so the time that really passed is added, not
        // PAUSE.
        const auto start = Clock::now();
        std::this_thread::sleep_for(PAUSE);
        m_paused += (Clock::now() - start).count();
      }
      if (!bench_support::send_all(client, m_events[static_cast<std::size_t>(i)])) return;
    }
    bench_support::send_all(client, m_finish);
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::vector<std::string> m_events;
  std::string m_finish;
  // Written by the server thread and read by the measuring thread. It holds raw clock ticks, which
  // paused() turns back into a duration.
  std::atomic<Clock::rep> m_paused{0};
  std::thread m_thread;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes a copy, so sorting leaves the caller's order alone. Seven values give index 3, the true
// middle; the list must not be empty.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Client overhead per event of one stream_chat call, in microseconds.
double run_client(const StreamServer& server) {
  // The callback counts pieces and returns true each time, as the count is already above zero. The
  // run is valid only if it ends at exactly EVENTS.
  int pieces = 0;
  const auto start = Clock::now();
  auto outcome = llm::client::stream_chat(
      {.base_url = server.url(), .model = "bench", .dialect = llm::Dialect::OpenAiCompatible},
      {.value = llm::credentials::Credential::ApiKey{.key = "sk-bench-key"}},
      {.messages = {{.role = llm::ChatRole::User, .content = "go"}}, .tools = {}, .system = {}, .max_tokens = {}},
      [&](std::string_view) { return ++pieces > 0; });
  const auto wall = Clock::now() - start;
  if (!outcome || pieces != EVENTS) {
    std::fprintf(stderr, "stream_chat failed: %s\n", outcome ? "wrong piece count" : outcome.error().text().c_str());
    std::exit(1);
  }
  // A wall time of 150 ms with 110 ms of pauses leaves 40 ms, or 8 us for each of 5000 events.
  return micros(wall - server.paused()) / EVENTS;
}

// curl's own transfer time (process start-up excluded), minus the same pauses, per event.
double run_curl(const StreamServer& server) {
  // fmt halves the doubled braces, so curl sees %{time_total} and a body of {}. The stream itself
  // goes to /dev/null, leaving only the time on the pipe.
  const std::string command = fmt::format(
      "curl -N -s -o /dev/null -w '%{{time_total}}' -X POST -H 'Content-Type: application/json' "
      "-H 'Accept: text/event-stream' --data '{{}}' '{}/chat/completions'",
      server.url());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char text[64] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, pipe);
  // A failed curl or empty output gives -1, which main tests for before it uses the figure.
  if (::pclose(pipe) != 0 || n == 0) return -1;
  const auto total = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::stod(text)));
  return micros(total - server.paused()) / EVENTS;
}

}  // namespace

int main() {
  StreamServer server;
  run_client(server);  // warm-up: first connection, first allocations
  std::vector<double> client, curl;
  for (int i = 0; i < RUNS; ++i) {
    // Client and curl runs alternate, so a slow change in machine load touches both sets of
    // samples.
    client.push_back(run_client(server));
    const double floor = run_curl(server);
    if (floor < 0) {
      std::fprintf(stderr, "curl could not be run\n");
      return 1;
    }
    curl.push_back(floor);
  }
  const double ours = median(client);
  const double theirs = median(curl);
  fmt::print("stream_client_bench: {} text events, {} ms pause every {} events, median of {} runs\n", EVENTS,
             PAUSE.count(), EVENTS_PER_BURST, RUNS);
  fmt::print("  stream_chat  {:8.3f} us per event (overhead beyond the server's pauses)\n", ours);
  fmt::print("  curl -N      {:8.3f} us per event (floor)\n", theirs);
  fmt::print("  ratio        {:8.2f}x (aim: within 1.2x)\n", ours / theirs);
  return 0;
}
