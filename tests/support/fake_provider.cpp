// The fake provider's server: one thread accepts, one thread per connection reads requests and
// plays the scripted replies. Every wait also watches the socket, so a client that goes away
// mid-script is noticed during a pause or a hang, not only at the next write.
#include "support/fake_provider.h"

#include "support/send_all.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

enum class Wait { Elapsed, PeerClosed, Stopping };
// What `serve` does after a reply: only `KeepAlive` lets it read another request on the same
// connection, the other three end it.
enum class Outcome { KeepAlive, ServerClosed, ClientClosed, Stopping };

// A marker for no deadline. Adding it to the current time would overflow, so `wait_watching` tests
// for it first.
constexpr auto forever = std::chrono::milliseconds::max();

// `release_fd`, when not -1, ends the wait early as if it had elapsed.
Wait wait_watching(int fd, int stop_fd, std::chrono::milliseconds duration, int release_fd = -1) {
  const auto deadline = duration == forever ? std::chrono::steady_clock::time_point::max()
                                            : std::chrono::steady_clock::now() + duration;
  while (true) {
    int timeout = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::Elapsed;
      // Capped at a minute so the value fits poll's int; the loop makes up the rest. A wait of 150
      // seconds polls for 60, 60 and then 30.
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    // POLLIN is left out for the client socket on purpose: unread request bytes would make every
    // poll return at once and turn the wait into a busy loop. Only the client's close matters
    // here.
    pollfd fds[3] = {{fd, POLLRDHUP, 0}, {stop_fd, POLLIN, 0}, {release_fd, POLLIN, 0}};  // poll skips fd -1
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::PeerClosed;
    // Stopping is tested first, so a shutdown that coincides with a client's close or a release is
    // reported as a shutdown.
    if (fds[1].revents != 0) return Wait::Stopping;
    if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return Wait::PeerClosed;
    if (fds[2].revents != 0) return Wait::Elapsed;
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Goes through unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads bytes until `carry` holds `wanted` bytes; false on end, error or stop.
bool fill(int fd, int stop_fd, std::string& carry, std::size_t wanted) {
  char buffer[16384];
  while (carry.size() < wanted) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    // One recv can bring more than `wanted`; the surplus stays in `carry` and is used by the next
    // read.
    carry.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// One request off the connection; none when the client closed (or sent no usable head).
// Request bodies are read by Content-Length only: the clients under test send no chunked bodies.
std::optional<RecordedRequest> read_request(int fd, int stop_fd, std::string& carry) {
  std::size_t head_end;
  while ((head_end = carry.find("\r\n\r\n")) == std::string::npos) {
    // Asks for just one byte more than is held, so `fill` returns after any new data and the
    // search runs again. A head still without its blank line past 1 MiB is given up.
    if (carry.size() > (1u << 20) || !fill(fd, stop_fd, carry, carry.size() + 1)) return std::nullopt;
  }
  RecordedRequest request;
  // A view into `carry`: it must not be used after the `fill` for the body below, which may move
  // the string's memory. The fields of `request` are copies for that reason.
  std::string_view head(carry.data(), head_end);
  const auto first_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, first_end);
  const auto space = request_line.find(' ');
  // When the first blank is missing, `space + 1` wraps to 0 and this search is harmless; the check
  // below rejects the line either way.
  const auto second = request_line.find(' ', space + 1);
  if (space == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  request.method = std::string(request_line.substr(0, space));
  request.target = std::string(request_line.substr(space + 1, second - space - 1));
  // `at` always stands on the CRLF before a header line, hence the 2 added to reach its text. The
  // last line has no CRLF after it, so `next` is npos, the line runs to the end of the head and
  // the loop stops. A request without headers skips the loop.
  for (std::size_t at = first_end; at != std::string_view::npos && at < head.size();) {
    const auto next = head.find("\r\n", at + 2);
    request.header_lines.emplace_back(head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2));
    at = next;
  }
  std::size_t length = 0;
  // A missing header or one that does not start with a number leaves `length` at 0, which means an
  // empty body.
  if (auto value = request.header("content-length")) std::from_chars(value->data(), value->data() + value->size(), length);
  // A client that sends this header may hold its body back until it is answered, so the interim
  // reply has to go out before the body is awaited.
  if (auto expect = request.header("expect"); expect && lower(*expect) == "100-continue")
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  const std::size_t body_start = head_end + 4;
  // With the blank line found at 100 and a length of 20, the body starts at 104 and this waits for
  // 124 bytes. Those 124 are erased below, so `carry` then begins at the next request.
  if (!fill(fd, stop_fd, carry, body_start + length)) return std::nullopt;
  request.body = carry.substr(body_start, length);
  carry.erase(0, body_start + length);
  return request;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

std::string head_of(const FakeReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // Sums the scripted writes, since the head goes out before the first of them.
  std::size_t total = 0;
  for (const auto& write : reply.body) total += write.bytes.size();
  switch (reply.framing) {
    case FakeFraming::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
    case FakeFraming::CloseDelimited: head += "Connection: close\r\n"; break;
    case FakeFraming::ContentLength:
      // An abrupt end promises one byte more than it sends, so the body is visibly short.
      head += "Content-Length: " + std::to_string(total + (reply.end == FakeEnd::Abrupt ? 1 : 0)) + "\r\n";
      break;
    // Returns without the closing blank line, so the first scripted write must supply it along
    // with whatever framing the test wants.
    case FakeFraming::Raw: return head;
  }
  return head + "\r\n";
}

void reset_connection(int fd) {
  // A linger time of zero makes the next close send an RST instead of a normal end. The close
  // itself is left to `serve`.
  linger hard{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// For waits that did not elapse: anything but `Stopping` counts as the client's close.
Outcome outcome_of(Wait wait) { return wait == Wait::Stopping ? Outcome::Stopping : Outcome::ClientClosed; }

// Plays one reply; `wrote` is told after each body write.
template <class Wrote>
Outcome play(int fd, int stop_fd, int release_fd, const FakeReply& reply, Wrote wrote) {
  if (reply.head_delay.count() > 0) {
    // Every pause goes through `wait_watching`, so the reply ends early when the client closes or
    // the server stops.
    if (auto wait = wait_watching(fd, stop_fd, reply.head_delay); wait != Wait::Elapsed) return outcome_of(wait);
  }
  if (!send_all(fd, head_of(reply))) return Outcome::ClientClosed;
  for (const auto& write : reply.body) {
    if (write.pause_before.count() > 0) {
      if (auto wait = wait_watching(fd, stop_fd, write.pause_before); wait != Wait::Elapsed) return outcome_of(wait);
    }
    // Checked after the pause, so a write with both waits out its pause first and then the
    // release. Once `release` has been called this returns at once.
    if (write.held) {
      if (auto wait = wait_watching(fd, stop_fd, forever, release_fd); wait != Wait::Elapsed) return outcome_of(wait);
    }
    std::string bytes = write.bytes;
    if (reply.framing == FakeFraming::Chunked) {
      if (bytes.empty()) continue;  // an empty chunk would end the body
      char size[32];
      // The chunk size is written in hexadecimal: "hello" goes out as "5\r\nhello\r\n", and a
      // 16-byte write starts with "10". A skipped empty write is not reported through `wrote`
      // either.
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      bytes = size + bytes + "\r\n";
    }
    if (!send_all(fd, bytes)) return Outcome::ClientClosed;
    wrote();
  }
  switch (reply.end) {
    case FakeEnd::Clean:
      if (reply.framing == FakeFraming::Chunked && !send_all(fd, "0\r\n\r\n")) return Outcome::ClientClosed;
      // Both framings tell the client where the body ends, so the connection can carry another
      // request. The other two need the close to mark the end.
      if (reply.framing == FakeFraming::Chunked || reply.framing == FakeFraming::ContentLength) return Outcome::KeepAlive;
      return Outcome::ServerClosed;
    case FakeEnd::Abrupt: return Outcome::ServerClosed;
    case FakeEnd::Reset: reset_connection(fd); return Outcome::ServerClosed;
    // No release descriptor is passed, so `release` does not end a hang; only the client's close
    // or the server's stop does.
    case FakeEnd::Hang: return outcome_of(wait_watching(fd, stop_fd, forever));
  }
  return Outcome::ServerClosed;
}

FakeReply unrouted(const RecordedRequest& request) {
  // Names the method and target in the error, so a test that forgot a route can see which request
  // was not expected.
  const nlohmann::json body = {{"error", {{"message", "the fake provider has no route for " + request.method + " " + request.target}}}};
  return FakeReply{.status = 404,
                   .headers = {{"Content-Type", "application/json"}},
                   .framing = FakeFraming::ContentLength,
                   .body = {{.bytes = body.dump()}}};
}

// Without a '?', find gives npos and the whole target is kept.
std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  // Scans in the order sent and returns at the first match, so a repeated header yields its first
  // value. Lines without a colon are passed over.
  for (const auto& line : header_lines) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && lower(std::string_view(line).substr(0, colon)) == wanted)
      return std::string(trim_blanks(std::string_view(line).substr(colon + 1)));
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& line : header_lines) names.push_back(line.substr(0, line.find(':')));
  return names;
}

// The false turns exceptions off, so bad JSON comes back as a discarded value instead of a throw.
nlohmann::json RecordedRequest::json_body() const { return nlohmann::json::parse(body, nullptr, false); }

FakeProvider::FakeProvider() {
  // The pipes serve as wake-up signals: their read ends sit in the same polls as the sockets, so a
  // blocked thread can be woken without a timeout.
  if (::pipe2(m_stop_pipe, O_CLOEXEC) != 0 || ::pipe2(m_release_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("fake provider: pipe failed");
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen_fd, 64) != 0 || ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("fake provider: cannot listen: ") + std::strerror(errno));
  m_port = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the stop pipe as soon as it runs.
  m_accept_thread = std::thread([this] { accept_loop(); });
}

FakeProvider::~FakeProvider() {
  (void)!::write(m_stop_pipe[1], "x", 1);
  // The stop byte is never read, so it wakes this thread and every connection thread alike. Once
  // the acceptor is joined, no descriptor or thread is added any more.
  m_accept_thread.join();
  {
    // A thread blocked in send() to a client that stopped reading wakes up here.
    std::lock_guard lock(m_mutex);
    for (int fd : m_open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without holding the mutex: each `serve` takes it to remove its descriptor, so holding
  // it here would deadlock.
  for (auto& thread : m_connection_threads) thread.join();
  ::close(m_listen_fd);
  ::close(m_stop_pipe[0]);
  ::close(m_stop_pipe[1]);
  ::close(m_release_pipe[0]);
  ::close(m_release_pipe[1]);
}

// The byte is never read, so the pipe stays readable for every held write after this one too.
void FakeProvider::release() { (void)!::write(m_release_pipe[1], "x", 1); }

std::string FakeProvider::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeProvider::on(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(m_mutex);
  // The key is method, blank and path, such as "POST /v1/chat", the same form that `take_reply`
  // builds. A path registered with a query would not match, because the lookup cuts the query off.
  m_routes[method + " " + path].push_back(std::move(reply));
}

void FakeProvider::set_request_observer(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(m_mutex);
  m_observer = std::move(observer);
}

std::vector<FakeExchange> FakeProvider::exchanges() const {
  std::lock_guard lock(m_mutex);
  return m_exchanges;
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(m_mutex);
  std::vector<RecordedRequest> out;
  for (const auto& exchange : m_exchanges) out.push_back(exchange.request);
  return out;
}

bool FakeProvider::wait_client_closed(std::size_t index, std::chrono::milliseconds within) const {
  std::unique_lock lock(m_mutex);
  // The exchange need not exist yet: an index past the end just keeps waiting. `record` and
  // `update` both notify, so each change is looked at again.
  return m_changed.wait_for(lock, within, [&] { return index < m_exchanges.size() && m_exchanges[index].client_closed; });
}

void FakeProvider::accept_loop() {
  while (true) {
    pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Turns off the delay that gathers small writes, so each scripted write leaves on its own and
    // the pauses between them stay visible to the client.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The destructor and finishing connections use these lists too, so both additions are made
    // under the lock.
    std::lock_guard lock(m_mutex);
    m_open_fds.push_back(fd);
    m_connection_threads.emplace_back([this, fd] { serve(fd); });
  }
}

FakeReply FakeProvider::take_reply(const RecordedRequest& request) {
  std::lock_guard lock(m_mutex);
  auto route = m_routes.find(request.method + " " + path_of(request.target));
  if (route == m_routes.end() || route->second.empty()) return unrouted(request);
  FakeReply reply = route->second.front();
  // The last reply is never removed. With A and B queued, three requests get A, B and B.
  if (route->second.size() > 1) route->second.pop_front();
  return reply;
}

std::size_t FakeProvider::record(RecordedRequest request) {
  std::function<void(const RecordedRequest&)> observer;
  std::size_t index;
  {
    std::lock_guard lock(m_mutex);
    // Copied under the lock but called after it is released, so the observer may call back into
    // this object without a deadlock. It runs before `take_reply`, so a route it adds already
    // counts for this request.
    observer = m_observer;
    index = m_exchanges.size();
    m_exchanges.push_back(FakeExchange{.request = request});
  }
  m_changed.notify_all();
  if (observer) observer(request);
  return index;
}

template <class Change>
void FakeProvider::update(std::size_t index, Change change) {
  {
    std::lock_guard lock(m_mutex);
    // Reached by index because another connection may grow the vector meanwhile and move its
    // elements.
    change(m_exchanges[index]);
  }
  m_changed.notify_all();
}

void FakeProvider::serve(int fd) {
  std::string carry;
  // The exchange whose reply left the connection open. It is cleared when a reply ends the
  // connection, so that the closing step after the loop does not mark the exchange as closed by
  // the client when the server did it.
  std::optional<std::size_t> last;
  while (auto request = read_request(fd, m_stop_pipe[0], carry)) {
    const std::size_t index = record(*request);
    last = index;
    const FakeReply reply = take_reply(*request);
    const Outcome outcome = play(fd, m_stop_pipe[0], m_release_pipe[0], reply, [&] { update(index, [](FakeExchange& e) { ++e.writes_sent; }); });
    // A hang, a client's close or a stop leaves `reply_finished` false, since the script did not
    // run to its end.
    if (outcome == Outcome::KeepAlive || outcome == Outcome::ServerClosed)
      update(index, [](FakeExchange& e) { e.reply_finished = true; });
    if (outcome != Outcome::KeepAlive) {
      if (outcome == Outcome::ClientClosed) update(index, [](FakeExchange& e) { e.client_closed = true; });
      last.reset();
      break;
    }
  }
  // A kept-alive connection that reads as ended: the client closed it after the last reply.
  if (last) update(*last, [](FakeExchange& e) { e.client_closed = true; });
  {
    std::lock_guard lock(m_mutex);
    // Removed and closed under one lock: otherwise the destructor could shut down a descriptor
    // number that had already been given to something else.
    std::erase(m_open_fds, fd);
    ::close(fd);
  }
}

}  // namespace test_support
