// What the desktop benchmark's chat cases stand on: a provider on loopback that streams a reply
// of one-token events, unpaced or at a set rate, or of given pieces each sent when the benchmark
// lets it go, and a data folder holding that provider with its key and threads of a given number
// of turns, written straight into the tables.
#pragma once

#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"
#include "../support/http_request.h"
#include "../support/send_all.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench_chat {

inline std::string sse(const nlohmann::json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

inline std::string token(int i) {
  static const char* const words[] = {" the", " model", " streams", " one", " token", " at", " a", " time", ",", "."};
  return i % 60 == 59 ? "\n\n" : words[i % 10];
}

// Serves each connection one reply of `tokens` events: as fast as the socket takes them when
// `per_second` is 0, else one every 1/per_second s; or, set by next_pieces, one event a piece,
// each once release() has let it go, and the end once it has let go one more. Set the next
// reply before sending.
class StreamServer {
 public:
  StreamServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_fd, 16) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
      m_thread = std::thread([this] { accept_loop(); });
    }
  }
  ~StreamServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    if (m_thread.joinable()) m_thread.join();
  }
  bool running() const { return m_port != 0; }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/v1", m_port); }
  void next_reply(int tokens, int per_second) {
    const std::lock_guard lock(m_mutex);
    m_pieces.clear();
    m_tokens = tokens;
    m_per_second = per_second;
  }
  void next_pieces(std::vector<std::string> pieces) {
    const std::lock_guard lock(m_mutex);
    m_pieces = std::move(pieces);
    m_released = 0;
  }
  // Lets the pieces before `count` go.
  void release(int count) { m_released = count; }
  // Replies sent whole so far.
  int served() const { return m_served; }

 private:
  void accept_loop() {
    while (true) {
      const int client = ::accept(m_fd, nullptr, nullptr);
      if (client < 0) return;
      bench_support::read_http_request(client);  // the whole request, so the send never races the reply
      std::vector<std::string> pieces;
      {
        const std::lock_guard lock(m_mutex);
        pieces = m_pieces;
      }
      if (pieces.empty())
        serve(client, m_tokens, m_per_second);
      else
        serve_pieces(client, pieces);
      ::close(client);
      ++m_served;
    }
  }
  static constexpr std::string_view HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
  static void serve(int client, int tokens, int per_second) {
    std::string bytes(HEAD);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < tokens; ++i) {
      bytes += sse({{"choices", {{{"index", 0}, {"delta", {{"content", token(i)}}}}}}});
      if (per_second > 0) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t{1000000} * i / per_second));
        if (!bench_support::send_all(client, bytes)) return;
        bytes.clear();
      } else if ((i + 1) % 64 == 0) {  // a few kilobytes a write, as a provider's are
        if (!bench_support::send_all(client, bytes)) return;
        bytes.clear();
      }
    }
    bytes += sse({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}});
    bench_support::send_all(client, bytes + "data: [DONE]\n\n");
  }
  void serve_pieces(int client, const std::vector<std::string>& pieces) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    if (!bench_support::send_all(client, HEAD)) return;
    // The reply's end is let go as one piece more.
    for (int i = 0; i <= static_cast<int>(pieces.size()); ++i) {
      while (m_released <= i && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (i == static_cast<int>(pieces.size())) break;
      if (!bench_support::send_all(client, sse({{"choices", {{{"index", 0}, {"delta", {{"content", pieces[i]}}}}}}}))) return;
    }
    bench_support::send_all(client, sse({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}}) +
                                        "data: [DONE]\n\n");
  }
  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<int> m_tokens = 0;
  std::atomic<int> m_per_second = 0;
  std::atomic<int> m_served = 0;
  std::atomic<int> m_released = 0;
  std::mutex m_mutex;
  std::vector<std::string> m_pieces;
  std::thread m_thread;
};

// The provider "bench" with its key; the error text when something could not be written.
inline std::optional<std::string> seed_provider(const std::filesystem::path& database,
                                                const std::filesystem::path& credentials, const std::string& base_url) {
  auto store = core::store::Store::open(database);
  if (!store) return store.error().text();
  auto keys = llm::credentials::CredentialStore::open(credentials);
  if (!keys) return keys.error().text();
  if (auto key = keys->put_api_key("bench", "sk-bench-key"); !key) return key.error().text();
  const core::store::providers::LlmProviderRow row{.provider_id = "bench", .kind = "openai-compatible",
                                                   .base_url = base_url, .model = "bench-model", .auth_method = "api_key"};
  if (auto put = core::store::llm_provider_put(*store, row); !put) return put.error().text();
  return std::nullopt;
}

// The text of turn `turn`'s user message and answer: a few hundred bytes, the answer ending in
// a mark of its own, so the page can tell when the newest turn is shown.
inline std::string question(int turn) { return fmt::format("Question {}: how does the tokenizer treat a long word list?", turn); }
inline std::string answer(int turn) {
  return fmt::format("The tokenizer splits the list into pieces of a few characters each, so a long word costs several "
                     "tokens. **Cache** the counts per word, and the cost of a page of text stays flat.\n\nTurn {} ends here.",
                     turn);
}

// A thread of `turns` user messages and answers; the error text when it could not be written.
inline std::optional<std::string> seed_thread(const std::filesystem::path& database, const std::string& thread_id,
                                              int turns, std::int64_t updated_at) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return "cannot open the store";
  std::optional<std::string> failed;
  const auto run = [&](const char* sql) {
    if (!failed && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed = sqlite3_errmsg(db);
  };
  run("BEGIN");
  sqlite3_stmt* thread = nullptr;
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO chat_thread (thread_id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", -1,
                     &thread, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO chat_message (thread_id, seq, role, content, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                     -1, &message, nullptr);
  const std::string title = fmt::format("{} turns", turns);
  sqlite3_bind_text(thread, 1, thread_id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(thread, 2, title.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(thread, 3, updated_at);
  if (sqlite3_step(thread) != SQLITE_DONE) failed = sqlite3_errmsg(db);
  for (int seq = 1; seq <= 2 * turns && !failed; ++seq) {
    const int turn = (seq + 1) / 2;
    const std::string content = seq % 2 ? question(turn) : answer(turn);
    sqlite3_bind_text(message, 1, thread_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(message, 2, seq);
    sqlite3_bind_text(message, 3, seq % 2 ? "user" : "assistant", -1, SQLITE_STATIC);
    sqlite3_bind_text(message, 4, content.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(message, 5, updated_at - 2 * turns + seq);
    if (sqlite3_step(message) != SQLITE_DONE) failed = sqlite3_errmsg(db);
    sqlite3_reset(message);
  }
  sqlite3_finalize(thread);
  sqlite3_finalize(message);
  sqlite3_exec(db, failed ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return failed;
}

}  // namespace bench_chat
