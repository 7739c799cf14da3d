// The public face of the HTTP client: a response stream over one curl transfer, and the
// whole-exchange fetch used for model lists.
#include "llm/http/http_client.h"

#include "llm/http/curl_transfer.h"

#include <array>

namespace llm::http {

// Opens one curl transfer and hands its body out piecewise or as a bounded string. The stream is
// built only once wait_for_head succeeds, so its status and content length come from a finished
// head. Reads then continue on that same transfer, which the stream alone owns.
Result<ResponseStream> ResponseStream::open(const Request& request, const Limits& limits, StopCheck stop) {
  auto transfer = CurlTransfer::create(request, limits, std::move(stop));
  if (!transfer) return std::unexpected(transfer.error());
  if (auto head = (*transfer)->wait_for_head(); !head) return std::unexpected(head.error());
  return ResponseStream(std::move(*transfer));
}

ResponseStream::ResponseStream(std::unique_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer)) {}
// The move members and destructor are defined here because unique_ptr needs the complete
// CurlTransfer to delete it. A moved-from stream holds null, so it may only be assigned to or
// destroyed.
ResponseStream::ResponseStream(ResponseStream&& other) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&& other) noexcept = default;
ResponseStream::~ResponseStream() = default;

std::uint16_t ResponseStream::status() const { return m_transfer->status(); }

const std::optional<std::string>& ResponseStream::content_length() const { return m_transfer->content_length(); }

Result<std::size_t> ResponseStream::read(std::span<char> buffer) { return m_transfer->read(buffer); }

std::string ResponseStream::read_up_to(std::size_t max_bytes) {
  std::string body;
  std::array<char, 8192> buffer{};
  while (body.size() < max_bytes) {
    // With max_bytes 10000, a full first read of 8192 leaves 1808 to ask for, so the limit is
    // never passed.
    const std::size_t want = std::min(buffer.size(), max_bytes - body.size());
    auto n = read(std::span(buffer.data(), want));
    if (!n || *n == 0) break;
    body.append(buffer.data(), *n);
  }
  return body;
}

Result<Response> fetch(const Request& request, const Limits& limits, std::size_t max_body_bytes) {
  // No stop check is passed, so only the limits can cut this exchange short.
  auto stream = ResponseStream::open(request, limits);
  if (!stream) return std::unexpected(stream.error());
  Response response{.status = stream->status(), .body = {}};
  response.body = stream->read_up_to(max_body_bytes);
  return response;
}

}  // namespace llm::http
