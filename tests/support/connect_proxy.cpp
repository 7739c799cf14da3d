/*
 * Accepts loopback connections and turns each valid CONNECT into a byte relay to another loopback
 * port. The constructor binds the listener, starts the accepting thread and only then points the
 * environment at the port; each client gets its own thread, which reads the request head, dials
 * the target and relays. All threads share one `State` and poll its `stopping` flag, so the
 * destructor can set the flag and join them within a short delay. The environment belongs to the
 * whole process, so two of these must be destroyed in reverse order of creation for the first
 * values to come back.
 */
#include "support/connect_proxy.h"

#include "support/send_all.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {
namespace {

constexpr std::string_view ESTABLISHED = "HTTP/1.1 200 Connection established\r\n\r\n";

// The port of "CONNECT 127.0.0.1:{port} HTTP/1.1"; only loopback targets are reached.
std::optional<int> connect_port(std::string_view head) {
  constexpr std::string_view prefix = "CONNECT 127.0.0.1:";
  if (!head.starts_with(prefix)) return std::nullopt;
  const int port = std::atoi(std::string(head.substr(prefix.size(), 5)).c_str());
  return port > 0 ? std::optional(port) : std::nullopt;
}

int dial(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs until either side ends, a send fails or `stopping` is set. The 100 ms poll timeout bounds
// how long an idle tunnel takes to notice the flag.
void relay(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping) {
    if (::poll(fds, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // `1 - i` picks the opposite socket. The end of one direction ends the whole tunnel; there
      // is no half-closed state.
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

struct ConnectProxy::State {
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::atomic<int> tunnels{0};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> clients;
  std::optional<std::string> saved_proxy, saved_no_proxy, saved_no_proxy_upper;

  void serve(int client) {
    std::string head;
    // Read one byte at a time so that nothing past the blank line is taken: the bytes that follow
    // belong to the tunnel and must still be in the socket for `relay`. A head that reaches 8192
    // bytes is cut off there.
    char c;
    while (!head.ends_with("\r\n\r\n") && head.size() < 8192 && ::recv(client, &c, 1, 0) == 1) head += c;
    const auto port = connect_port(head);
    const int server = port ? dial(*port) : -1;
    if (server < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else {
      // Counted before the reply goes out, so a client that has seen the reply is already in the
      // count.
      ++tunnels;
      if (send_all(client, ESTABLISHED)) relay(client, server, stopping);
      ::close(server);
    }
    ::close(client);
  }
};

namespace {

std::optional<std::string> take_env(const char* name) {
  const char* value = std::getenv(name);
  // Copied before the unset, which may invalidate the pointer from getenv.
  std::optional<std::string> saved = value ? std::optional<std::string>(value) : std::nullopt;
  ::unsetenv(name);
  return saved;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  // An unset variable and an empty one are kept apart: no value means unset it again.
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

}  // namespace

ConnectProxy::ConnectProxy() : m_state(std::make_unique<State>()) {
  auto& state = *m_state;
  state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one, and getsockname writes it back into
  // `address` for the URL below.
  socklen_t length = sizeof address;
  if (::bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(state.listener, 8) != 0 ||
      ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  state.acceptor = std::thread([&state] {
    while (!state.stopping) {
      pollfd ready{state.listener, POLLIN, 0};
      // The short timeout lets the loop look at `stopping` even when nobody connects.
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept4(state.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(state.mutex);
      state.clients.emplace_back([&state, client] { state.serve(client); });
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  state.saved_proxy = take_env("https_proxy");
  ::setenv("https_proxy", url.c_str(), 1);
  state.saved_no_proxy = take_env("no_proxy");
  state.saved_no_proxy_upper = take_env("NO_PROXY");
}

ConnectProxy::~ConnectProxy() {
  auto& state = *m_state;
  restore_env("https_proxy", state.saved_proxy);
  restore_env("no_proxy", state.saved_no_proxy);
  restore_env("NO_PROXY", state.saved_no_proxy_upper);
  state.stopping = true;
  // The acceptor is joined first; after that nothing adds to `clients`, so the loop below can walk
  // it without the mutex.
  state.acceptor.join();
  for (auto& client : state.clients) client.join();
  ::close(state.listener);
}

int ConnectProxy::tunnels() const { return m_state->tunnels; }

}  // namespace test_support
