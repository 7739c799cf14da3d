// The blocking HTTP client every provider call goes through: TLS verification always on,
// redirects never followed (a key must not travel to another host), every status handed back,
// the body streamed to the caller as it arrives and the connection closed when the caller stops.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace llm::http {

// Failures carry the client's own description of what went wrong, as one line of text.
template <class T>
using Result = std::expected<T, std::string>;

// Per-request time limits. The defaults are the chat call's; nothing limits the body.
struct Limits {
  std::chrono::milliseconds connect = std::chrono::seconds(15);
  // Counted from the moment the request starts going out until the status line and headers are in.
  std::chrono::milliseconds response_head = std::chrono::seconds(120);
  // The whole exchange, body included; zero sets none.
  std::chrono::milliseconds total = std::chrono::milliseconds(0);
  // Fewer than `low_speed_bytes` a second for `low_speed_time` ends the transfer: a body that
  // stalls after its head. Zero sets none.
  std::uint32_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time = std::chrono::seconds(0);
};

// The most body bytes one network read takes in: what has arrived is handed on in one piece, so a
// reader whose buffer holds this much sees each network read whole.
inline constexpr std::size_t RECEIVE_BYTES = 64 * 1024;

// The model-list request's limits.
inline constexpr Limits discovery_limits{std::chrono::seconds(10), std::chrono::seconds(30)};

// Asked while a transfer waits on the network (about ten times a second when it stalls); true
// aborts it. Empty: the transfer runs until it ends or a limit is reached.
using StopCheck = std::function<bool()>;

enum class Method { Get, Post };

// Sent in this order, between the client's own Host and User-Agent and its Content-Length.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  Method method = Method::Get;
  std::string url = {};
  Headers headers = {};
  std::string body = {};  // sent only with Post
  std::string ca_file = {};  // a CA bundle trusted instead of the system's (a test's own certificate)
  bool https_only = false;   // refuse plain http, as downloads of published files do
};

struct Response {
  std::uint16_t status = 0;
  std::string body = {};  // at most the bytes asked for; a read failure keeps what came before it
};

class CurlTransfer;

// An open response whose head has arrived; its body is read piece by piece.
// Dropping it closes the connection without reading the rest.
class ResponseStream {
 public:
  // Sends the request and waits for the response head. Fails when the request is refused
  // before sending (bad URL or header), cannot be sent, no head arrives within the limits, or
  // `stop` asked to stop; `stop` is asked again while the body is read.
  [[nodiscard]] static Result<ResponseStream> open(const Request& request, const Limits& limits = {},
                                                   StopCheck stop = {});

  ResponseStream(ResponseStream&& other) noexcept;
  ResponseStream& operator=(ResponseStream&& other) noexcept;
  ~ResponseStream();

  [[nodiscard]] std::uint16_t status() const;
  // The final head's Content-Length value as sent, none when it had none.
  [[nodiscard]] const std::optional<std::string>& content_length() const;

  // Copies up to buffer.size() bytes of the body; 0 once the body has ended. Fails when the
  // connection breaks off; bytes that arrived before the break are handed out first.
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

  // Reads at most max_bytes of the body; a read failure keeps what was read before it.
  [[nodiscard]] std::string read_up_to(std::size_t max_bytes);

 private:
  explicit ResponseStream(std::unique_ptr<CurlTransfer> transfer);
  std::unique_ptr<CurlTransfer> m_transfer;
};

// One whole exchange (the model list, the curated index): the status and at most
// max_body_bytes of the body. Fails as ResponseStream::open does.
[[nodiscard]] Result<Response> fetch(const Request& request, const Limits& limits, std::size_t max_body_bytes);

}  // namespace llm::http
