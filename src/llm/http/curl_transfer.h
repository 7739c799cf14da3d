// The one wrapper of libcurl: an easy handle driven through its own multi handle, so the caller
// pulls body bytes when it wants them. CURLcode and CURLMcode become texts here and nowhere else.
#pragma once

#include "llm/http/curl_library.h"
#include "llm/http/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace llm::http {

class CurlTransfer {
 public:
  // Configures the handles; nothing is sent yet. Fails on a header that would split lines.
  [[nodiscard]] static Result<std::unique_ptr<CurlTransfer>> create(const Request& request, const Limits& limits,
                                                                    StopCheck stop = {});
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Drives the transfer until the final status line and its headers are in.
  [[nodiscard]] Result<void> wait_for_head();
  [[nodiscard]] std::uint16_t status() const { return m_status; }
  [[nodiscard]] const std::optional<std::string>& content_length() const { return m_content_length; }
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

 private:
  explicit CurlTransfer(const CurlLibrary& curl) : m_curl(curl) {}
  [[nodiscard]] Result<void> configure(const Request& request, const Limits& limits);
  template <class Ready>
  [[nodiscard]] Result<void> pump_until(Ready ready);
  [[nodiscard]] std::optional<std::string> head_overdue() const;
  [[nodiscard]] std::string failure_text() const;
  // Drives the transfer until body bytes are in m_target or, past its end, m_pending.
  [[nodiscard]] Result<void> fill_target();

  [[nodiscard]] static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  [[nodiscard]] static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int on_request_start(void* self, char* conn_primary_ip, char* conn_local_ip,
                              int conn_primary_port, int conn_local_port);

  const CurlLibrary& m_curl;
  CURL* m_easy = nullptr;
  CURLM* m_multi = nullptr;
  curl_slist* m_headers = nullptr;
  std::string m_body_to_send;
  std::string m_error_buffer;

  Limits m_limits;
  StopCheck m_stop;
  std::optional<std::chrono::steady_clock::time_point> m_request_started;
  std::uint16_t m_status = 0;
  std::optional<std::string> m_content_length;
  bool m_head_complete = false;
  bool m_done = false;
  CURLcode m_result = CURLE_OK;  // once done

  // Body bytes curl handed over that the caller has not read yet.
  std::string m_pending;
  std::size_t m_pending_offset = 0;
  // Set while curl holds body bytes back because a full read of them already waits.
  bool m_paused = false;
  // The caller's buffer during a read that found nothing waiting, and how much of it is filled.
  std::span<char> m_target = {};
  std::size_t m_target_filled = 0;
};

}  // namespace llm::http
