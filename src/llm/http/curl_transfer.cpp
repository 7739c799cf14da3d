// Drives one libcurl transfer by hand (multi interface) so the caller pulls the body.
// States: created -> (wait_for_head) head in -> (read) body pieces -> done, ok or failed.
// The head limit is ours: curl has no option for "status line and headers within N".
#include "llm/http/curl_transfer.h"

#include "llm/http/curl_library.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string_view>

namespace llm::http {
namespace {

bool is_token_char(char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// A header that holds a line break would let its value write further headers of its own.
Result<void> check_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || !std::ranges::all_of(name, is_token_char))
    return std::unexpected(fmt::format("'{}' is not a valid header name, so nothing was sent", name));
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return std::unexpected(
        fmt::format("the value of the header '{}' holds a line break or NUL, so nothing was sent", name));
  return {};
}

std::string describe(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// Parses the code of "HTTP/1.1 200 OK" or "HTTP/2 404".
std::uint16_t status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::uint16_t code = 0;
  for (std::size_t i = space + 1, n = 0; i < line.size() && n < 3; ++i, ++n) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = static_cast<std::uint16_t>(code * 10 + (line[i] - '0'));
  }
  return code;
}

}  // namespace

Result<std::unique_ptr<CurlTransfer>> CurlTransfer::create(const Request& request, const Limits& limits,
                                                           StopCheck stop) {
  for (const auto& header : request.headers) {
    if (auto ok = check_header(header); !ok) return std::unexpected(ok.error());
  }
  auto library = curl_library();
  if (!library) return std::unexpected(library.error());
  std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(**library));
  transfer->m_stop = std::move(stop);
  transfer->m_easy = transfer->m_curl.easy_init();
  transfer->m_multi = transfer->m_curl.multi_init();
  if (transfer->m_easy == nullptr || transfer->m_multi == nullptr)
    return std::unexpected(std::string("the HTTP client could not be set up"));
  if (auto ok = transfer->configure(request, limits); !ok) return std::unexpected(ok.error());
  if (CURLMcode code = transfer->m_curl.multi_add_handle(transfer->m_multi, transfer->m_easy); code != CURLM_OK)
    return std::unexpected(std::string(transfer->m_curl.multi_strerror(code)));
  return transfer;
}

Result<void> CurlTransfer::configure(const Request& request, const Limits& limits) {
  m_limits = limits;
  m_error_buffer.assign(CURL_ERROR_SIZE, '\0');
  for (const auto& [name, value] : request.headers) {
    // curl drops "Name:" with an empty value; "Name;" is its way to send one.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    m_headers = m_curl.slist_append(m_headers, line.c_str());
  }
  m_headers = m_curl.slist_append(m_headers, "Expect:");  // no 100-continue round trip

  CURLcode failed = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (failed == CURLE_OK) failed = m_curl.easy_setopt(m_easy, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  if (!request.ca_file.empty()) set(CURLOPT_CAINFO, request.ca_file.c_str());
  if (limits.total.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  if (limits.low_speed_bytes > 0 && limits.low_speed_time.count() > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  }
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  // Behind an HTTPS proxy the proxy's own "200 Connection established" head comes first; only the
  // server's head is the answer.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  set(CURLOPT_USERAGENT, "vellumo");
  set(CURLOPT_HTTPHEADER, m_headers);
  set(CURLOPT_ERRORBUFFER, m_error_buffer.data());
  set(CURLOPT_BUFFERSIZE, static_cast<long>(RECEIVE_BYTES));
  set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_PREREQFUNCTION, &CurlTransfer::on_request_start);
  set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  if (m_stop) {
    // curl asks this on every perform, also while nothing arrives, so a stalled transfer ends.
    set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  if (request.method == Method::Post) {
    m_body_to_send = request.body;
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body_to_send.size()));
    set(CURLOPT_POSTFIELDS, m_body_to_send.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (failed != CURLE_OK) return std::unexpected(std::string(m_curl.easy_strerror(failed)));
  return {};
}

CurlTransfer::~CurlTransfer() {
  // Removing a transfer that is still running closes its connection (reuse is forbidden).
  if (m_multi != nullptr && m_easy != nullptr) m_curl.multi_remove_handle(m_multi, m_easy);
  if (m_easy != nullptr) m_curl.easy_cleanup(m_easy);
  if (m_multi != nullptr) m_curl.multi_cleanup(m_multi);
  m_curl.slist_free_all(m_headers);
}

template <class Ready>
Result<void> CurlTransfer::pump_until(Ready ready) {
  while (!ready() && !m_done) {
    int running = 0;
    if (CURLMcode code = m_curl.multi_perform(m_multi, &running); code != CURLM_OK)
      return std::unexpected(std::string(m_curl.multi_strerror(code)));
    int queued = 0;
    while (CURLMsg* message = m_curl.multi_info_read(m_multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        m_done = true;
        m_result = message->data.result;
      }
    }
    if (ready() || m_done) break;
    if (auto overdue = head_overdue()) return std::unexpected(*overdue);
    // With a stop to honour, the wait is short enough that a stalled transfer is asked often.
    int wait_ms = m_stop ? 100 : 1000;
    if (!m_head_complete && m_request_started) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *m_request_started + m_limits.response_head - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, wait_ms));
    }
    if (CURLMcode code = m_curl.multi_poll(m_multi, nullptr, 0, wait_ms, nullptr); code != CURLM_OK)
      return std::unexpected(std::string(m_curl.multi_strerror(code)));
  }
  return {};
}

std::optional<std::string> CurlTransfer::head_overdue() const {
  if (m_head_complete || !m_request_started) return std::nullopt;
  if (std::chrono::steady_clock::now() - *m_request_started < m_limits.response_head) return std::nullopt;
  return fmt::format("no response head arrived within {} of sending the request", describe(m_limits.response_head));
}

std::string CurlTransfer::failure_text() const {
  if (m_result == CURLE_ABORTED_BY_CALLBACK) return "the transfer was stopped";
  if (m_error_buffer[0] != '\0') return std::string(m_error_buffer.c_str());
  if (m_result != CURLE_OK) return m_curl.easy_strerror(m_result);
  return "the connection closed before a response head arrived";
}

Result<void> CurlTransfer::wait_for_head() {
  if (auto ok = pump_until([this] { return m_head_complete; }); !ok) return ok;
  if (!m_head_complete) return std::unexpected(failure_text());
  return {};
}

Result<std::size_t> CurlTransfer::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (m_pending_offset == m_pending.size()) {
    // Nothing waits, so what curl hands over next goes straight into the caller's buffer.
    m_target = buffer;
    m_target_filled = 0;
    auto filled = fill_target();
    m_target = {};
    if (!filled) return std::unexpected(filled.error());
    if (m_target_filled > 0) return m_target_filled;
  }
  const std::size_t available = m_pending.size() - m_pending_offset;
  if (available > 0) {
    const std::size_t n = std::min(available, buffer.size());
    std::memcpy(buffer.data(), m_pending.data() + m_pending_offset, n);
    m_pending_offset += n;
    if (m_pending_offset == m_pending.size()) {
      m_pending.clear();
      m_pending_offset = 0;
    }
    return n;
  }
  if (m_result != CURLE_OK) return std::unexpected(failure_text());
  return 0;
}

Result<void> CurlTransfer::fill_target() {
  if (m_paused) {
    // curl hands the bytes it held back to on_body before this returns.
    m_paused = false;
    if (CURLcode code = m_curl.easy_pause(m_easy, CURLPAUSE_CONT); code != CURLE_OK)
      return std::unexpected(std::string(m_curl.easy_strerror(code)));
  }
  return pump_until([this] { return m_target_filled > 0 || m_pending_offset < m_pending.size(); });
}

std::size_t CurlTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  const std::size_t bytes = size * count;
  std::string_view rest(data, bytes);
  if (const std::size_t room = transfer->m_target.size() - transfer->m_target_filled; room > 0) {
    const std::size_t taken = std::min(room, rest.size());
    std::memcpy(transfer->m_target.data() + transfer->m_target_filled, rest.data(), taken);
    transfer->m_target_filled += taken;
    rest.remove_prefix(taken);
    // What did not fit follows it; a piece curl holds back must be held back whole.
    transfer->m_pending.append(rest);
    return bytes;
  }
  // curl goes on reading for as long as the socket has bytes: held back once a full read waits,
  // they stay in the socket rather than pile up here (megabytes from a fast server).
  if (transfer->m_pending.size() - transfer->m_pending_offset >= RECEIVE_BYTES) {
    transfer->m_paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->m_pending.append(rest);
  return bytes;
}

std::size_t CurlTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->m_status = status_of(line);
    transfer->m_head_complete = false;
    transfer->m_content_length.reset();
  } else if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
    std::string_view value = line.substr(15);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    transfer->m_content_length = std::string(value);
  } else if ((line == "\r\n" || line == "\n") && transfer->m_status >= 200) {
    transfer->m_head_complete = true;  // a 1xx head is followed by the real one
  }
  return size * count;
}

int CurlTransfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlTransfer*>(self)->m_stop() ? 1 : 0;
}

int CurlTransfer::on_request_start(void* self, char*, char*, int, int) {
  static_cast<CurlTransfer*>(self)->m_request_started = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace llm::http
