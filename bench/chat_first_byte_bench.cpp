// `vellumo chat --no-save` against a provider on loopback: how long after the program starts its
// first byte of reply reaches stdout, against the moment the provider sent its own first byte
// of the stream. Prints medians, the ratio of the two and the relay gap between them.
//   chat_first_byte_bench [runs]   (default 20)
#include "support/bench_provider.h"
#include "support/http_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "chat_first_byte_bench: %s\n", what.c_str());
  std::exit(1);
}

// The blank line is what ends an event in the stream, so each chunk becomes one complete event.
std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// One request per connection: the head and the first event go out together, the rest after.
class LoopbackProvider {
 public:
  LoopbackProvider() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left at zero, so bind lets the kernel pick a free one and getsockname writes
    // the choice back into the address for base_url().
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      fail("no loopback server");
    m_port = ntohs(address.sin_port);
    // Started last, once the socket listens and the port is known, since serve() uses the members
    // from another thread.
    m_thread = std::thread([this] { serve(); });
  }
  // The flag goes up before the shutdown: a failed accept in serve() only loops back to test it,
  // so the thread ends when it sees the flag, and join can return.
  ~LoopbackProvider() {
    m_stopping = true;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/v1", m_port); }
  // Rebuilds the time point from the tick count serve() stored; before the first request this is
  // the clock's epoch.
  Clock::time_point first_byte_sent() const { return Clock::time_point(Clock::duration(m_first_byte.load())); }

 private:
  void serve() {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    const std::string first = sse({{"choices", {{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", "Hi"}}}}}}});
    std::string rest;
    for (int i = 0; i < 10; ++i)
      rest += sse({{"choices", {{{"index", 0}, {"delta", {{"content", fmt::format(" piece {}", i)}}}}}}});
    rest += sse({{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}}}) + "data: [DONE]\n\n";
    while (!m_stopping) {
      const int client = accept(m_fd, nullptr, nullptr);
      if (client < 0) continue;
      bench_support::read_http_request(client);
      // Stamped before the send, so the time is already stored when the program can first see a
      // byte, and each request overwrites the one before.
      m_first_byte = Clock::now().time_since_epoch().count();
      send_all(client, head + first);
      send_all(client, rest);
      // The head gives no length, so closing the connection marks the end of the body.
      close(client);
    }
  }

  static void send_all(int client, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // A client that has gone gives an error here instead of a SIGPIPE that would end the
      // benchmark; a short write goes round again from where it stopped.
      const ssize_t wrote = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping = false;
  std::atomic<Clock::rep> m_first_byte = 0;
  std::thread m_thread;
};

struct Run {
  Clock::duration terminal = {};  // start to the first byte on stdout
  Clock::duration provider = {};  // start to the provider's first byte
};

Run run_once(const LoopbackProvider& provider) {
  int out[2];
  if (pipe(out) != 0) fail("no pipe");
  // Taken before the fork, so both durations include process creation and program load.
  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail("no fork");
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(VELLUMO_BIN, VELLUMO_BIN, "chat", "--no-save", "--no-tools", "hi", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held this end open, the draining loop below would never reach end of file.
  close(out[1]);
  char byte = 0;
  if (read(out[0], &byte, 1) != 1) fail("vellumo wrote nothing");
  const auto first_out = Clock::now();
  char buffer[4096];
  // Drains the rest so the program can finish writing and exit normally, without blocking on a
  // full pipe.
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("vellumo chat failed");
  return {.terminal = first_out - started, .provider = provider.first_byte_sent() - started};
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Needs at least one value; for an even count it takes the upper middle, so 20 runs give the 11th
// smallest.
Clock::duration median(std::vector<Clock::duration> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number parses as 0 and is raised to 1, so the medians have a value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-chat-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("no temporary folder");
  const std::filesystem::path dir = pattern;
  LoopbackProvider provider;
  if (auto failed = bench_support::seed_provider(dir, provider.base_url())) fail(*failed);
  // Set before the first run, because each forked child inherits this environment.
  setenv("VELLUMO_HOME", dir.c_str(), 1);
  unsetenv("VELLUMO_DB");

  std::vector<Clock::duration> terminal, upstream, gap;
  for (int i = 0; i < runs; ++i) {
    const Run run = run_once(provider);
    terminal.push_back(run.terminal);
    upstream.push_back(run.provider);
    // Paired within a run, so the printed gap is the median of differences, which can differ from
    // the difference of the two medians.
    gap.push_back(run.terminal - run.provider);
  }
  const auto t = median(terminal), p = median(upstream);
  std::printf("vellumo chat --no-save, %d runs (medians from program start)\n", runs);
  std::printf("  provider's first byte sent   %8.2f ms\n", ms(p));
  std::printf("  first byte on stdout         %8.2f ms\n", ms(t));
  std::printf("  relay gap (stdout - provider) %7.3f ms (aim: under 1)\n", ms(median(gap)));
  std::printf("  ratio stdout / provider      %8.3f\n", ms(t) / ms(p));
  std::filesystem::remove_all(dir);
  return 0;
}
