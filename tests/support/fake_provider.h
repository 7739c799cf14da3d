// A scripted model provider on 127.0.0.1: plain POSIX sockets so every byte, pause and close
// is the test's to choose. It records each request as sent (raw header lines in order, raw
// body) and reports when the client closed its connection.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// One send() of the reply body, made after a pause (the pause watches for the client closing).
struct FakeWrite {
  std::string bytes = {};
  std::chrono::milliseconds pause_before = {};
  bool held = false;  // sent once the test calls release(), however long that takes
};

enum class FakeFraming {
  Chunked,         // Transfer-Encoding: chunked, one chunk per write
  CloseDelimited,  // Connection: close; the body ends when the server closes
  ContentLength,   // Content-Length of all writes together
  Raw,             // nothing added: the scripted headers and writes go out as they are
};

enum class FakeEnd {
  Clean,   // the body ends properly (final chunk, or the close that ends a close-delimited body)
  Abrupt,  // the server closes before the body is complete (no final chunk; short of the length)
  Reset,   // the server resets the connection (RST) after the writes
  Hang,    // the server writes nothing more and waits until the client goes away
};

struct FakeReply {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};  // in this order
  std::chrono::milliseconds head_delay = {};  // before the status line; a long one is a hang
  FakeFraming framing = FakeFraming::Chunked;
  std::vector<FakeWrite> body = {};
  FakeEnd end = FakeEnd::Clean;
};

struct RecordedRequest {
  std::string method = {};
  std::string target = {};                 // as sent, query included
  std::vector<std::string> header_lines = {};  // raw, without the CRLF, in the order sent
  std::string body = {};

  // The value of the first header of that name (ASCII case ignored), trimmed; none when absent.
  std::optional<std::string> header(std::string_view name) const;
  // Header names in the order sent.
  std::vector<std::string> header_names() const;
  // The body as JSON; a discarded (is_discarded) value when it is not JSON.
  nlohmann::json json_body() const;
};

// One request and what became of its reply.
struct FakeExchange {
  RecordedRequest request = {};
  std::size_t writes_sent = 0;  // body writes that went out
  bool reply_finished = false;  // the whole script was written and ended as scripted
  bool client_closed = false;   // the client closed (or reset) the connection
};

class FakeProvider {
 public:
  // Listens on an ephemeral port of 127.0.0.1 and serves until destroyed.
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string base_url() const;  // "http://127.0.0.1:{port}"

  // Queues a reply for requests of that method and path (query ignored). Replies are used in
  // order; the last one answers every later request. Unrouted requests get 404.
  void on(std::string method, std::string path, FakeReply reply);

  // Called with each request as soon as it has been read (the server program logs them).
  void set_request_observer(std::function<void(const RecordedRequest&)> observer);

  // Lets every held write go, now and for the rest of the server's life.
  void release();

  std::vector<FakeExchange> exchanges() const;
  std::vector<RecordedRequest> requests() const;

  // Waits until the client closed the connection of exchange `index`; false if it had not
  // within `within` (a safety bound, not a measured time).
  bool wait_client_closed(std::size_t index, std::chrono::milliseconds within = std::chrono::seconds(10)) const;

 private:
  void accept_loop();
  void serve(int fd);
  FakeReply take_reply(const RecordedRequest& request);
  std::size_t record(RecordedRequest request);
  template <class Change>
  void update(std::size_t index, Change change);

  int m_listen_fd = -1;
  int m_stop_pipe[2] = {-1, -1};     // readable once the server is stopping
  int m_release_pipe[2] = {-1, -1};  // readable once held writes may go
  std::uint16_t m_port = 0;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::map<std::string, std::deque<FakeReply>> m_routes;
  std::vector<FakeExchange> m_exchanges;
  std::function<void(const RecordedRequest&)> m_observer;
  std::vector<std::thread> m_connection_threads;
  std::vector<int> m_open_fds;
  std::thread m_accept_thread;
};

}  // namespace test_support
