/*
 * Runs the HTTP client against local servers that follow a script, and checks both what the caller
 * gets back and what the server saw. A test first scripts a reply for a method and path, then
 * sends a request through fetch, which returns status and body together, or through
 * ResponseStream::open, whose body is read piece by piece. Failures come back as text in the
 * result. The fake's record of requests and closed connections shows what never reaches the
 * caller, such as a redirect that was followed or a stream left open.
 */
#include "llm/http/http_client.h"

#include "support/connect_proxy.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

namespace {

namespace http = llm::http;
namespace scripts = test_support::scripts;
using namespace std::chrono_literals;
using test_support::FakeEnd;
using test_support::FakeFraming;
using test_support::FakeProvider;
using test_support::FakeReply;

// Builds a reply whose body is a single piece. By default it is complete and has a stated length;
// the framing and end arguments turn it into a chunked, close-delimited, broken or hanging one.
FakeReply plain(std::uint16_t status, std::string body, FakeFraming framing = FakeFraming::ContentLength,
                FakeEnd end = FakeEnd::Clean) {
  return FakeReply{.status = status, .headers = {{"Content-Type", "text/plain"}}, .framing = framing,
                   .body = {{.bytes = std::move(body)}}, .end = end};
}

http::Request get(const FakeProvider& fake, const std::string& path) {
  return http::Request{.method = http::Method::Get, .url = fake.base_url() + path, .headers = {}, .body = {}};
}

// Reads the whole body; the error, if the body broke off, comes back beside what was read.
std::pair<std::string, std::string> drain(http::ResponseStream& stream) {
  // An empty second string means the body ended cleanly. A read of 0 bytes is the end, so it must
  // be told apart from a failed read, and bytes gathered before a failure are kept.
  std::string body;
  std::array<char, 4096> buffer{};
  while (true) {
    auto n = stream.read(buffer);
    if (!n) return {body, n.error()};
    if (*n == 0) return {body, ""};
    body.append(buffer.data(), *n);
  }
}

TEST(HttpClient, SendsHeadersInTheirOrderAndTheBodyUnchanged) {
  FakeProvider fake;
  fake.on("POST", "/v1/messages", plain(200, "ok"));
  const http::Headers headers = {{"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"},
                                 {"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  const std::string body = "{\n  \"model\": \"m\"\n}";
  auto response = http::fetch({.method = http::Method::Post, .url = fake.base_url() + "/v1/messages", .headers = headers, .body = body},
                              {}, 1024);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");

  const auto sent = fake.requests().at(0);
  std::vector<std::string> ours;
  for (const auto& name : sent.header_names()) {
    // The client library adds headers of its own, such as Host, so only names from our list are
    // kept before the order is compared. The comparison is exact, so a name whose case was changed
    // would be missing too.
    if (std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; })) ours.push_back(name);
  }
  EXPECT_THAT(ours, ::testing::ElementsAre("x-api-key", "anthropic-version", "Content-Type", "Accept"));
  EXPECT_EQ(sent.header("x-api-key"), "sk-test");
  EXPECT_EQ(sent.header("expect"), std::nullopt);  // no 100-continue round trip
  EXPECT_EQ(sent.body, body);
}

// An error status is still a successful fetch: the caller gets the status and the body, and a
// result without a value is left for requests that could not be completed.
TEST(HttpClient, ReturnsEveryStatusAndNeverFollowsARedirect) {
  FakeProvider fake;
  fake.on("GET", "/elsewhere", plain(200, "followed"));
  FakeReply moved = plain(301, "moved");
  // The Location header has to be added before the table below copies the reply; without it there
  // would be nothing to follow.
  moved.headers.emplace_back("Location", fake.base_url() + "/elsewhere");
  const struct { std::uint16_t status; FakeReply reply; } cases[] = {
      {200, plain(200, "body 200")}, {301, moved},                    {401, plain(401, "body 401")},
      {404, plain(404, "body 404")}, {429, plain(429, "body 429")}, {500, plain(500, "body 500")}};
  for (const auto& c : cases) {
    fake.on("GET", "/s" + std::to_string(c.status), c.reply);
    auto response = http::fetch(get(fake, "/s" + std::to_string(c.status)), {}, 1024);
    ASSERT_TRUE(response) << c.status << ": " << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.reply.body[0].bytes);
  }
  // The log is checked as well as the status, because a request to the redirect's target would
  // show up here even if its answer were thrown away.
  for (const auto& request : fake.requests()) EXPECT_NE(request.target, "/elsewhere");
}

// Through a proxy the client first receives the proxy's answer to CONNECT and then the server's
// own head inside the tunnel. Taking the first status would turn the 401 and the 404 into the
// proxy's success.
TEST(HttpClient, BehindAnHttpsProxyReturnsTheServersStatusNotTheProxys) {
  test_support::TempDir dir;
  test_support::HttpsServer server(dir.path());
  server.reply_at("/key", {.status = 401, .body = "bad key"});
  server.reply_at("/gone", {.status = 404, .body = "no such model"});
  const test_support::ConnectProxy proxy;
  for (const auto& [path, status, body] : {std::tuple{"/key", 401, "bad key"}, std::tuple{"/gone", 404, "no such model"}}) {
    auto response = http::fetch({.url = server.url(path), .ca_file = server.ca_file().string()}, {}, 1024);
    ASSERT_TRUE(response) << path << ": " << response.error();
    EXPECT_EQ(response->status, status) << path;
    EXPECT_EQ(response->body, body) << path;
  }
  // One tunnel for each of the two requests proves that they went through the proxy; a direct
  // connection would give the same statuses and prove nothing.
  EXPECT_EQ(proxy.tunnels(), 2);
}

// The final head and its two-byte body are written inside the raw body of the scripted 100 reply.
// A client that stopped at the first head would report 100 and hand out the second head as body
// text.
TEST(HttpClient, SkipsAnInterimHeadForTheFinalOne) {
  FakeProvider fake;
  fake.on("GET", "/x", FakeReply{.status = 100, .framing = FakeFraming::Raw,
                                 .body = {{.bytes = "\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
  auto response = http::fetch(get(fake, "/x"), {}, 1024);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");
}

// The server sends five bytes and then keeps the reply open. The read must return those five
// instead of waiting to fill its 64-byte buffer, or it would never come back.
TEST(HttpClient, HandsOutBodyBytesWhileTheReplyGoesOnAndClosesWhenDropped) {
  FakeProvider fake;
  fake.on("GET", "/stream", plain(200, "first", FakeFraming::Chunked, FakeEnd::Hang));
  {
    auto stream = http::ResponseStream::open(get(fake, "/stream"));
    ASSERT_TRUE(stream) << stream.error();
    std::array<char, 64> buffer{};
    auto n = stream->read(buffer);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(std::string_view(buffer.data(), *n), "first");
  }
  // The stream was destroyed at the end of the block above, and that alone must close the
  // connection. The unfinished reply checked next shows that the server had not ended it first.
  EXPECT_TRUE(fake.wait_client_closed(0));
  EXPECT_FALSE(fake.exchanges().at(0).reply_finished);
}

TEST(HttpClient, GivesUpWhenNoHeadArrivesInTime) {
  FakeProvider fake;
  fake.on("GET", "/slow", scripts::silent());
  // The connect limit is ten times the head limit, so the failure can be pinned on the missing
  // head, and the message must quote the 200 ms given here.
  auto stream = http::ResponseStream::open(get(fake, "/slow"), {.connect = 2s, .response_head = 200ms});
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "no response head arrived within 200 ms of sending the request");
  EXPECT_TRUE(fake.wait_client_closed(0));
}

// A listener whose accept queue is full drops new connection attempts, so a connect stalls.
TEST(HttpClient, GivesUpWhenTheConnectionCannotBeOpenedInTime) {
  // Port 0 lets the system pick a free port, which getsockname reads back after bind. The backlog
  // of 0 keeps the accept queue as short as it goes, and nothing ever accepts from it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // The fillers are non-blocking because some of their connects are meant to stall, and a
    // blocking one would stop the test itself. Their results are ignored: they only have to take
    // up the queue.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  // The head limit of 60 s is far beyond the 300 ms for connecting, so a quick failure can come
  // only from the connect limit.
  auto stream = http::ResponseStream::open({.method = http::Method::Get, .url = url, .headers = {}, .body = {}},
                                           {.connect = 300ms, .response_head = 60s});
  // The sockets are closed before the assertions, since a failed ASSERT returns at once and would
  // leave them open.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(stream);
  EXPECT_THAT(stream.error(), ::testing::ContainsRegex("[Tt]imeout"));  // curl words it two ways
}

TEST(HttpClient, ReportsARefusedConnection) {
  std::string url;
  {
    FakeProvider gone;  // its port is free again once it is destroyed
    url = gone.base_url() + "/x";
  }
  auto stream = http::ResponseStream::open({.method = http::Method::Get, .url = url, .headers = {}, .body = {}});
  ASSERT_FALSE(stream);
  // The wording of a refusal comes from below the client, so the test asks only for some text.
  EXPECT_FALSE(stream.error().empty());
}

// One way for a reply to be framed and to end. `fails` says whether reading must finish with an
// error, and `name` identifies the case in failure messages.
struct BodyCase {
  const char* name;
  FakeFraming framing;
  FakeEnd end;
  bool fails;
};

// Each case serves `body` in its framing and end: every byte before the end or the break comes
// out, in order, and only a break is an error.
void expect_whole_body(const std::string& body, std::span<const BodyCase> cases) {
  for (const auto& c : cases) {
    FakeProvider fake;
    fake.on("GET", "/b", plain(200, body, c.framing, c.end));
    auto stream = http::ResponseStream::open(get(fake, "/b"));
    ASSERT_TRUE(stream) << c.name << ": " << stream.error();
    const auto [read, error] = drain(*stream);
    // The bodies are compared inside EXPECT_TRUE so that a mismatch prints two sizes; EXPECT_EQ
    // would print both bodies, which may be megabytes long.
    EXPECT_TRUE(read == body) << c.name << ": " << read.size() << " of " << body.size() << " bytes";
    EXPECT_EQ(!error.empty(), c.fails) << c.name << ": " << error;
  }
}

// Chunked framing has an end marker and a stated length has a count, so a close before either is a
// break. A close-delimited body has neither: the close is its end, and the same bytes count as
// complete.
TEST(HttpClient, ABodyThatBreaksOffFailsAfterTheBytesBeforeTheBreak) {
  const BodyCase cases[] = {
      {"chunked, closed early", FakeFraming::Chunked, FakeEnd::Abrupt, true},
      {"chunked, reset", FakeFraming::Chunked, FakeEnd::Reset, true},
      {"length, closed short", FakeFraming::ContentLength, FakeEnd::Abrupt, true},
      {"close-delimited, closed", FakeFraming::CloseDelimited, FakeEnd::Clean, false},
  };
  expect_whole_body("partial", cases);
}

// A body far larger than one read reaches the socket at once: curl is held back while a full
// read of it waits, and every byte must still come out once, in order, before the end or the break.
TEST(HttpClient, HandsOutABodyLargerThanManyReadsWholeAndInOrder) {
  // 4 MiB takes at least 1,024 reads with the 4,096-byte buffer in drain.
  std::string large(4u << 20, '\0');
  // Steps of 7 run through all 26 letters, and i / 4093 shifts the pattern by one letter every
  // 4,093 bytes. At i = 4093 the letter is 'a', where the plain pattern would give 'z'. Pieces
  // that were swapped or repeated therefore do not pass for the right ones merely because the
  // letters recur.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  const BodyCase cases[] = {
      {"length", FakeFraming::ContentLength, FakeEnd::Clean, false},
      {"chunked", FakeFraming::Chunked, FakeEnd::Clean, false},
      {"close-delimited", FakeFraming::CloseDelimited, FakeEnd::Clean, false},
      {"length, closed short", FakeFraming::ContentLength, FakeEnd::Abrupt, true},
  };
  expect_whole_body(large, cases);
}

TEST(HttpClient, RefusesWhatWouldChangeTheRequestItselfAndSendsNothing) {
  FakeProvider fake;
  // A null `error` means that the request must be refused but the wording is left open. The ftp
  // case points at the fake's own port, so that the scheme is what has to stop it, not a missing
  // server.
  const struct { const char* name; http::Request request; const char* error; } cases[] = {
      {"line break in a value", {.method = http::Method::Get, .url = fake.base_url() + "/x",
                                 .headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}}, .body = {}},
       "the value of the header 'Authorization' holds a line break or NUL, so nothing was sent"},
      {"blank in a name", {.method = http::Method::Get, .url = fake.base_url() + "/x", .headers = {{"Bad Name", "v"}}, .body = {}},
       "'Bad Name' is not a valid header name, so nothing was sent"},
      {"another scheme", {.method = http::Method::Get, .url = "ftp://127.0.0.1:" + std::to_string(fake.port()) + "/x",
                          .headers = {}, .body = {}}, nullptr},
      {"a local file", {.method = http::Method::Get, .url = "file:///etc/passwd", .headers = {}, .body = {}}, nullptr},
  };
  for (const auto& c : cases) {
    auto stream = http::ResponseStream::open(c.request);
    ASSERT_FALSE(stream) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(stream.error(), c.error) << c.name;
    }
  }
  // Checked once after all cases: a header refused only after sending had begun would leave a
  // request here.
  EXPECT_TRUE(fake.requests().empty());
}

// The limit cuts the body and is no error: of 100,000 bytes the first 65,536 come back in a
// successful response.
TEST(HttpClient, FetchReadsNoMoreOfTheBodyThanAskedFor) {
  FakeProvider fake;
  fake.on("GET", "/big", plain(200, std::string(100'000, 'a')));
  auto response = http::fetch(get(fake, "/big"), {}, 65'536);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body.size(), 65'536u);
}

}  // namespace
