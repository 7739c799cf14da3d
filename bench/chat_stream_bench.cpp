// `vellumo chat --no-save --no-tools` reading a long reply of one-token events from a provider on
// loopback, from start to exit with stdout on a pipe the bench drains, beside `curl -N` reading
// the same stream from the same server into a pipe drained the same way (the floor).
//   chat_stream_bench [runs]   (default 9)
#include "support/bench_provider.h"
#include "support/http_request.h"
#include "support/send_all.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TOKENS = 100000;
constexpr int EVENTS_PER_SEND = 64;  // the server's writes, each a few kilobytes as a provider's are

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "chat_stream_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string sse(const nlohmann::json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

std::string token(int i) {
  static const char* const words[] = {" the", " model", " streams", " one", " token", " at", " a", " time", ",", "."};
  return words[i % 10];
}

// Serves every connection the same stream, as fast as the socket takes it.
class StreamServer {
 public:
  StreamServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      fail("no loopback server");
    m_port = ntohs(address.sin_port);
    std::string send = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < TOKENS; ++i) {
      send += sse({{"choices", {{{"index", 0}, {"delta", {{"content", token(i)}}}}}}});
      m_text += token(i);
      if ((i + 1) % EVENTS_PER_SEND == 0) m_sends.push_back(std::move(send)), send.clear();
    }
    send += sse({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}});
    m_sends.push_back(send + "data: [DONE]\n\n");
    m_thread = std::thread([this] { accept_loop(); });
  }
  ~StreamServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/v1", m_port); }
  const std::string& text() const { return m_text; }

 private:
  void accept_loop() {
    while (true) {
      const int client = ::accept(m_fd, nullptr, nullptr);
      if (client < 0) return;
      bench_support::read_http_request(client);
      for (const auto& bytes : m_sends)
        if (!bench_support::send_all(client, bytes)) break;
      ::close(client);
    }
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::vector<std::string> m_sends;
  std::string m_text;
  std::thread m_thread;
};

struct Ran {
  double ms = 0;
  std::string out;
};

// Start to exit of one program with its stdout drained from a pipe; stderr goes to /dev/null.
Ran run(std::vector<std::string> words) {
  int out[2];
  if (::pipe(out) != 0) fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Ran ran;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) fail(fmt::format("could not start {}", words[0]));
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) ran.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(fmt::format("{} failed", words[0]));
  return ran;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-chat-stream-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("no temporary folder");
  const std::filesystem::path dir = pattern;
  StreamServer server;
  if (auto failed = bench_support::seed_provider(dir, server.base_url())) fail(*failed);
  setenv("VELLUMO_HOME", dir.c_str(), 1);
  unsetenv("VELLUMO_DB");

  const std::vector<std::string> chat = {VELLUMO_BIN, "chat", "--no-save", "--no-tools", "hi"};
  const std::vector<std::string> curl = {"curl", "-N", "-s", "-X", "POST", "-H", "Content-Type: application/json",
                                         "--data", "{}", server.base_url() + "/chat/completions"};
  // The reply must reach stdout whole and unchanged, or the figure means nothing.
  if (run(chat).out != server.text() + "\n") fail("vellumo chat printed other bytes than the reply");
  std::vector<double> ours, floor;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(run(chat).ms);
    floor.push_back(run(curl).ms);
  }
  const double a = median(ours), b = median(floor);
  std::printf("chat_stream_bench: %d one-token events, %d per server write, medians of %d runs, start to exit\n",
              TOKENS, EVENTS_PER_SEND, runs);
  std::printf("  vellumo chat --no-save  %9.2f ms\n", a);
  std::printf("  curl -N (floor)         %9.2f ms\n", b);
  std::printf("  ratio                   %9.2f (aim: at most 1.5)\n", a / b);
  std::filesystem::remove_all(dir);
  return 0;
}
