// The only user of cpp-httplib (its OpenSSL build, flags from pkg-config).
#include "support/https_server.h"

#include "support/run_program.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace test_support {

// The test's thread and the server's threads share this: `mutex` guards `reply` and `routes`, the
// atomics need no lock, and `port` is set before the thread starts.
struct HttpsServer::State {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  HttpsReply reply;
  std::map<std::string, HttpsReply> routes;
  std::atomic<int> requests{0};
  std::atomic<bool> stopping{false};  // lets a stalled reply end before the server stops
};

HttpsServer::HttpsServer(const std::filesystem::path& folder) : m_cert(folder / "cert.pem"), m_state(std::make_unique<State>()) {
  const auto key = folder / "key.pem";
  const auto made = run_program("/usr/bin/openssl",
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-keyout", key.string(), "-out", m_cert.string(), "-days", "1", "-subj", "/CN=localhost",
                                 "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.exit_code != 0) {
    std::cerr << "openssl could not make a test certificate: " << made.err << "\n";
    std::abort();
  }
  auto& state = *m_state;
  state.server = std::make_unique<httplib::SSLServer>(m_cert.c_str(), key.c_str());
  // The handler keeps a reference to the State, which stays valid because the destructor joins the
  // thread before `m_state` is freed.
  state.server->Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    // Counted before the reply is chosen, so requests that end cut or stalled count too.
    ++state.requests;
    HttpsReply reply;
    {
      // The reply is copied out under the lock, so a stalled body never blocks reply_with or
      // reply_at.
      std::lock_guard lock(state.mutex);
      const auto route = state.routes.find(request.path);
      reply = route == state.routes.end() ? state.reply : route->second;
    }
    response.status = reply.status;
    // The first option set wins: `declared_length`, then `stall_after`, then `chunked`.
    if (reply.declared_length) {
      // The provider runs after this handler has returned, so it shares ownership of a copy of the
      // body.
      auto body = std::make_shared<std::string>(reply.body);
      response.set_content_provider(*reply.declared_length, "application/json",
                                    [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // With a 5-byte body and a declared length of 1000, the
                                      // client gets 5 bytes and then a closed connection.
                                      if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
                                      return false;  // then the connection is cut
                                    });
    } else if (reply.stall_after) {
      auto body = std::make_shared<std::string>(reply.body);
      // Capped at the body's size so the write stays inside it: for 10 bytes, a `stall_after` of 4
      // sends 4 and one of 50 sends all 10.
      const std::size_t sent = std::min(*reply.stall_after, body->size());
      response.set_content_provider(body->size(), "application/octet-stream",
                                    [body, sent, &state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset < sent) return sink.write(body->data() + offset, sent - offset);
                                      while (!state.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                      return false;
                                    });
    } else if (reply.chunked) {
      auto body = std::make_shared<std::string>(reply.body);
      response.set_chunked_content_provider("application/json", [body](std::size_t offset, httplib::DataSink& sink) {
        // `offset` counts the body bytes already sent: 100000 bytes go as 65536, then 34464, and
        // the third call ends the reply.
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        sink.write(body->data() + offset, std::min<std::size_t>(65536, body->size() - offset));
        return true;
      });
    } else {
      response.set_content(reply.body, "application/json");
    }
  });
  // Binding before the thread starts means the port is known, and url() usable, once the
  // constructor returns.
  state.port = state.server->bind_to_any_port("127.0.0.1");
  state.thread = std::thread([&state] { state.server->listen_after_bind(); });
  // A stop() that comes before the accept loop runs would be lost, and the join would hang.
  while (!state.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  // Set before the join, since a stalled reply loops until it sees this flag and would otherwise
  // keep the server's thread from ending.
  m_state->stopping = true;
  m_state->server->stop();
  m_state->thread.join();
}

void HttpsServer::reply_with(HttpsReply reply) {
  std::lock_guard lock(m_state->mutex);
  m_state->reply = std::move(reply);
}

void HttpsServer::reply_at(std::string path, HttpsReply reply) {
  std::lock_guard lock(m_state->mutex);
  m_state->routes[std::move(path)] = std::move(reply);
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(m_state->port) + std::string(path);
}

int HttpsServer::requests() const { return m_state->requests; }

}  // namespace test_support
