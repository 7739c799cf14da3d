// A loopback HTTPS server with a throw-away certificate made for the test, which clients trust
// through libcurl's CA option: real TLS, no network beyond 127.0.0.1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

struct HttpsReply {
  int status = 200;
  std::string body = {};
  // Sent as this Content-Length with only the body's first bytes, to test a refusal before reading.
  std::optional<std::size_t> declared_length = {};
  bool chunked = false;  // no Content-Length at all
  // Sends the whole body's Content-Length and this many of its bytes, then nothing more while
  // the connection stays open: a download that stalls after its head.
  std::optional<std::size_t> stall_after = {};
};

class HttpsServer {
 public:
  // Makes the certificate and key in `folder` and starts serving on 127.0.0.1.
  explicit HttpsServer(const std::filesystem::path& folder);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void reply_with(HttpsReply reply);
  // A reply for one path only; other paths keep the reply_with one.
  void reply_at(std::string path, HttpsReply reply);
  // https://127.0.0.1:{port}{path}
  std::string url(std::string_view path) const;
  const std::filesystem::path& ca_file() const { return m_cert; }
  int requests() const;

 private:
  struct State;
  std::filesystem::path m_cert;
  std::unique_ptr<State> m_state;
};

}  // namespace test_support
