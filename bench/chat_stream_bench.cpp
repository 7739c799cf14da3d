// `vellumo chat --no-save --no-tools` reading a long reply of one-token events from a provider on
// loopback, from start to exit with stdout on a pipe the bench drains, beside `curl -N` reading
// the same stream from the same server into a pipe drained the same way (the floor). Each round
// runs both, in turn first, and both again against a one-token reply, so start-up is told apart
// from streaming; the figures are medians with their spread, and the ratio within each round.
// A reply of 100,000 tokens and one of 1,000,000 are measured alike: the ratio must not grow
// with the reply.
//   chat_stream_bench [rounds]   (default 15)
#include "support/bench_provider.h"
#include "support/http_request.h"
#include "support/send_all.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TOKENS[] = {100'000, 1'000'000};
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

// Serves every connection the same stream of `tokens` events, as fast as the socket takes it.
class StreamServer {
 public:
  explicit StreamServer(int tokens) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      fail("no loopback server");
    m_port = ntohs(address.sin_port);
    std::string send = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < tokens; ++i) {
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
  std::vector<std::string> m_sends;  // a million tokens' events are about 60 MB
  std::string m_text;
  std::thread m_thread;
};

struct Ran {
  double ms = 0;
  double cpu_ms = 0;  // the program's own user and system time, which waiting for a core does not add to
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
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ran.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const auto ms_of = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  ran.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(fmt::format("{} failed", words[0]));
  return ran;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> values) {
  std::ranges::sort(values);
  return {values[values.size() / 2], values.front(), values.back()};
}

// A data folder pointed at `server`, with the stream checked once: the reply must reach stdout
// whole and unchanged, or the figures mean nothing.
struct Setup {
  std::filesystem::path home;
  std::vector<std::string> chat;
  std::vector<std::string> curl;
};

Setup set_up(const std::filesystem::path& home, const StreamServer& server) {
  std::filesystem::create_directories(home);
  if (auto failed = bench_support::seed_provider(home, server.base_url())) fail(*failed);
  Setup setup{.home = home,
              .chat = {VELLUMO_BIN, "chat", "--no-save", "--no-tools", "hi"},
              .curl = {"curl", "-N", "-s", "-X", "POST", "-H", "Content-Type: application/json", "--data", "{}",
                       server.base_url() + "/chat/completions"}};
  setenv("VELLUMO_HOME", home.c_str(), 1);
  if (run(setup.chat).out != server.text() + "\n") fail("vellumo chat printed other bytes than the reply");
  return setup;
}

Ran timed(const Setup& setup, const std::vector<std::string>& words) {
  setenv("VELLUMO_HOME", setup.home.c_str(), 1);
  return run(words);
}

// The peak resident set of one more run, as GNU time reports it: a child of this process shares
// its pages until it starts the program, so its own rusage would count this process's peak too.
double peak_mb(const Setup& setup, const std::vector<std::string>& words) {
  const std::filesystem::path report = setup.home / "peak-rss";
  std::vector<std::string> timed_words = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
  timed_words.insert(timed_words.end(), words.begin(), words.end());
  timed(setup, timed_words);
  std::ifstream in(report);
  double kilobytes = 0;
  if (!(in >> kilobytes)) fail("no peak resident set from /usr/bin/time");
  return kilobytes / 1024;
}

// Runs `long_reply` and `short_reply` in turn for `rounds` rounds, prints the figures and returns
// the median ratio within a round.
double measure(int tokens, int rounds, const Setup& long_reply, const Setup& short_reply) {
  std::vector<double> ours, floor, ours_start, floor_start, ratio, ours_cpu, floor_cpu, ours_start_cpu, floor_start_cpu;
  for (int round = 0; round < rounds; ++round) {
    // Whichever goes first meets the machine as the last run left it; taking turns shares that.
    const bool chat_first = round % 2 == 0;
    Ran a, b, a0, b0;
    if (chat_first) a = timed(long_reply, long_reply.chat);
    b = timed(long_reply, long_reply.curl);
    if (!chat_first) a = timed(long_reply, long_reply.chat);
    if (chat_first) a0 = timed(short_reply, short_reply.chat);
    b0 = timed(short_reply, short_reply.curl);
    if (!chat_first) a0 = timed(short_reply, short_reply.chat);
    ours.push_back(a.ms), floor.push_back(b.ms), ours_start.push_back(a0.ms), floor_start.push_back(b0.ms);
    ours_cpu.push_back(a.cpu_ms), floor_cpu.push_back(b.cpu_ms);
    ours_start_cpu.push_back(a0.cpu_ms), floor_start_cpu.push_back(b0.cpu_ms);
    ratio.push_back(a.ms / b.ms);
  }
  const auto a = spread(ours), b = spread(floor), a0 = spread(ours_start), b0 = spread(floor_start);
  const auto r = spread(ratio);
  const auto ac = spread(ours_cpu), bc = spread(floor_cpu), a0c = spread(ours_start_cpu), b0c = spread(floor_start_cpu);
  std::printf("chat_stream_bench: %d one-token events, %d per server write, %d rounds, start to exit, "
              "medians (min, max)\n",
              tokens, EVENTS_PER_SEND, rounds);
  std::printf("  vellumo chat --no-save  %9.2f ms (%.2f, %.2f)\n", a.median, a.low, a.high);
  std::printf("  curl -N (floor)         %9.2f ms (%.2f, %.2f)\n", b.median, b.low, b.high);
  // The ratio within a round is the figure: a stretch of load that slows one program's runs more
  // than the other's moves the ratio of the two medians far more than the median of the ratios.
  std::printf("  ratio, within a round   %9.2f (%.2f, %.2f; of the two medians %.2f)\n", r.median, r.low, r.high,
              a.median / b.median);
  std::printf("  one-token reply: vellumo chat %.2f ms (%.2f, %.2f), curl -N %.2f ms (%.2f, %.2f)\n", a0.median,
              a0.low, a0.high, b0.median, b0.low, b0.high);
  // Processor time does not grow while a program waits for a core, so on a shared machine it
  // tells the work apart from the wait; start-up is the one-token run's.
  std::printf("  processor time: vellumo chat %.2f ms (start-up %.2f), curl -N %.2f ms (start-up %.2f), ratio %.2f\n",
              ac.median, a0c.median, bc.median, b0c.median, ac.median / bc.median);
  std::printf("  processor time past start-up: vellumo chat %.2f ms, curl -N %.2f ms, ratio %.2f\n",
              ac.median - a0c.median, bc.median - b0c.median, (ac.median - a0c.median) / (bc.median - b0c.median));
  // What a person could feel is the processor time a token costs, not the pace of a loopback burst.
  std::printf("  processor time a token: vellumo chat %.3f us (aim: under 2), curl -N %.3f us\n",
              (ac.median - a0c.median) * 1e3 / tokens, (bc.median - b0c.median) * 1e3 / tokens);
  std::printf("  peak resident memory: vellumo chat %.1f MB, curl -N %.1f MB\n", peak_mb(long_reply, long_reply.chat),
              peak_mb(long_reply, long_reply.curl));
  return r.median;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-chat-stream-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("no temporary folder");
  const std::filesystem::path dir = pattern;
  unsetenv("VELLUMO_DB");
  StreamServer short_server(1);
  const auto short_reply = set_up(dir / "short", short_server);
  std::vector<double> ratios;
  for (const int tokens : TOKENS) {
    StreamServer long_server(tokens);
    const auto long_reply = set_up(dir / fmt::format("long-{}", tokens), long_server);
    ratios.push_back(measure(tokens, rounds, long_reply, short_reply));
  }
  std::printf("ratio to curl at %d tokens over the ratio at %d: %.2f (aim: at most 1.5)\n", TOKENS[1], TOKENS[0],
              ratios[1] / ratios[0]);
  std::filesystem::remove_all(dir);
  return 0;
}
