// The model-list request against a scripted provider on loopback: URLs, headers, both list
// shapes, refusals with their messages, and keys kept out of every text.
#include "llm/discovery/discovery.h"

#include "support/api_key.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using llm::Dialect;
using llm::LlmError;
using llm::credentials::Credential;
using llm::discovery::ModelEntry;
using test_support::FakeProvider;
namespace scripts = test_support::scripts;

using test_support::api_key;

// A name that is not found gives the list's size, one past the last index, so an absent header
// sorts after those present.
std::size_t position_of(const std::vector<std::string>& names, std::string_view name) {
  return static_cast<std::size_t>(std::ranges::find(names, name) - names.begin());
}

// A version segment found at the end of the base and again at the start of the path is sent once:
// "/v1" with "v1/models" gives "/v1/models". With "/api" nothing repeats, so the path's "/v1"
// stays.
TEST(FetchModels, JoinsBaseAndPathWithOneVersionSegment) {
  const struct {
    const char* base_suffix;
    const char* path;
    const char* target;
  } cases[] = {
      {"/v1/", "/v1/models", "/v1/models"},
      {"/v1", "models", "/v1/models"},
      {"/v1", "v1/models", "/v1/models"},
      {"/v1//", " /models ", "/v1/models"},
      {"/api", "/v1/models", "/api/v1/models"},
      {"", "/v1/models", "/v1/models"},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    fake.on("GET", c.target, scripts::openai_models({"m"}));
    // Blanks are added around the base URL on purpose; they have to be trimmed before the joining.
    const auto r = llm::discovery::fetch_models("  " + fake.base_url() + c.base_suffix + " ", c.path,
                                                Dialect::OpenAiCompatible, std::nullopt);
    ASSERT_TRUE(r) << c.base_suffix << " + " << c.path << ": " << r.error().text();
    ASSERT_EQ(fake.requests().size(), 1u);
    // The recorded target is what went over the wire, so this checks the joined URL itself and not
    // only that an answer came back.
    EXPECT_EQ(fake.requests()[0].target, c.target) << c.base_suffix << " + " << c.path;
  }
}

TEST(FetchModels, RefusesMissingOrNonHttpBaseBeforeSending) {
  const struct {
    const char* base;
    const char* message;
  } cases[] = {
      {"", "no base URL is set for this provider"},
      {" /// ", "no base URL is set for this provider"},
      {"ftp://example.test/v1/", "base URL must start with http:// or https:// (got 'ftp://example.test/v1')"},
      {"HTTP://127.0.0.1:1", "base URL must start with http:// or https:// (got 'HTTP://127.0.0.1:1')"},
  };
  for (const auto& c : cases) {
    const auto r = llm::discovery::fetch_models(c.base, "/models", Dialect::OpenAiCompatible, api_key("sk-key"));
    ASSERT_FALSE(r) << c.base;
    // Compares the whole error, so its kind must be config: a request that had been tried and
    // failed would give another kind.
    EXPECT_EQ(r.error(), LlmError::config(c.message)) << c.base;
  }
}

TEST(FetchModels, SendsTheHeadersOfEachDialectInOrder) {
  FakeProvider fake;
  // The second model's display name equals its id; the result below carries nullopt for it, so a
  // name that adds nothing is dropped.
  fake.on("GET", "/v1/models", scripts::anthropic_models({{"claude-x", "Claude X"}, {"claude-y", "claude-y"}}));

  // The key has blanks around it and must arrive as "sk-ant".
  const auto anthropic = llm::discovery::fetch_models(fake.base_url(), "/v1/models", Dialect::Anthropic, api_key(" sk-ant "));
  ASSERT_TRUE(anthropic) << anthropic.error().text();
  EXPECT_EQ(*anthropic, (std::vector<ModelEntry>{{"claude-x", "Claude X"}, {"claude-y", std::nullopt}}));
  const auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("x-api-key"), "sk-ant");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(sent.header("Authorization"));
  const auto names = sent.header_names();
  // Only the relative order of these three is fixed; headers added by the HTTP client may stand
  // anywhere between them.
  EXPECT_LT(position_of(names, "Accept"), position_of(names, "x-api-key"));
  EXPECT_LT(position_of(names, "x-api-key"), position_of(names, "anthropic-version"));

  ASSERT_TRUE(llm::discovery::fetch_models(fake.base_url(), "/v1/models", Dialect::OpenAiCompatible, api_key("sk-oa")));
  const auto openai = fake.requests().at(1);
  EXPECT_EQ(openai.header("Authorization"), "Bearer sk-oa");
  EXPECT_FALSE(openai.header("anthropic-version"));
  EXPECT_FALSE(openai.header("x-api-key"));

  // Without a credential neither key header is sent, but the version header still is, since it
  // belongs to the dialect and not to the key.
  ASSERT_TRUE(llm::discovery::fetch_models(fake.base_url(), "/v1/models", Dialect::Anthropic, std::nullopt));
  const auto anonymous = fake.requests().at(2);
  EXPECT_FALSE(anonymous.header("Authorization"));
  EXPECT_FALSE(anonymous.header("x-api-key"));
  EXPECT_EQ(anonymous.header("anthropic-version"), "2023-06-01");
}

// This reply names its models in the local servers' shape though the dialect is OpenAiCompatible,
// so the list is recognised by its content. The entries equal ones built from an id alone.
TEST(FetchModels, ReadsTheModelsShapeOfLocalServers) {
  FakeProvider fake;
  fake.on("GET", "/v1/models", scripts::named_models({"llama3.2", "qwen3"}));
  const auto r = llm::discovery::fetch_models(fake.base_url() + "/v1", "/models", Dialect::OpenAiCompatible, std::nullopt);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (std::vector{ModelEntry::from_id("llama3.2"), ModelEntry::from_id("qwen3")}));
}

TEST(FetchModels, TurnsRefusalsIntoHttpErrorsWithTheProvidersMessage) {
  const std::string page = scripts::html_page(2000);
  // 600 letters of two bytes each make 1200 bytes. The message is cut at 500 characters, which is
  // 1000 bytes here, so a cut made by bytes would fail this row.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "é";
  const struct {
    const char* name;
    test_support::FakeReply reply;
    std::uint16_t status;
    // A usable message inside the error object is kept with its blanks, and a top-level message
    // wins over a top-level error string. If no message is usable, the trimmed body stands in, cut
    // to 500 characters. An empty, blank or non-UTF-8 body gives a fixed sentence with the status.
    std::string message;
  } cases[] = {
      {"error object", scripts::http_error(400, scripts::openai_error_body(" bad model ")), 400, " bad model "},
      {"anthropic", scripts::http_error(403, scripts::anthropic_error_body("denied")), 403, "denied"},
      {"top message", scripts::http_error(429, R"({"message":"slow down","error":"ignored"})"), 429, "slow down"},
      {"top error", scripts::http_error(404, R"({"error":"no such route"})"), 404, "no such route"},
      {"error object without message", scripts::http_error(400, R"({"error":{"code":1},"message":"m"})"), 400, "m"},
      {"blank message", scripts::http_error(400, R"( {"error":{"message":"  "}} )"), 400, R"({"error":{"message":"  "}})"},
      {"empty", scripts::http_error(500, ""), 500, "the provider answered HTTP 500 with no explanation"},
      {"blank", scripts::http_error(503, " \n "), 503, "the provider answered HTTP 503 with no explanation"},
      {"html", scripts::http_error(502, page, "text/html"), 502, page.substr(0, 500)},
      {"two-byte letters", scripts::http_error(500, accents, "text/plain"), 500, accents.substr(0, 1000)},
      {"not UTF-8", scripts::http_error(500, "bad \xff byte", "text/plain"), 500,
       "the provider answered HTTP 500 with no explanation"},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    fake.on("GET", "/models", c.reply);
    const auto r = llm::discovery::fetch_models(fake.base_url(), "/models", Dialect::OpenAiCompatible, api_key("sk-k"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), LlmError::http(c.status, c.message)) << c.name;
  }
}

TEST(FetchModels, RedactsTheKeyFromEveryProviderText) {
  const std::string key = "sk-live-0123456789";
  {
    FakeProvider fake;
    // The scripted refusal repeats the key, as a provider may do, so the key reaches the client
    // inside the provider's own message.
    fake.on("GET", "/models", scripts::unauthorized_quoting_key(key));
    const auto r = llm::discovery::fetch_models(fake.base_url(), "/models", Dialect::OpenAiCompatible, api_key(key));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(r.error().message, "Incorrect API key provided: [redacted]. Check the key and try again.");
  }
  {
    // An unreadable list whose parser message quotes the body.
    FakeProvider fake;
    // The body is a JSON string that never closes, sent with status 200, so the request succeeds
    // and the failure comes from parsing.
    fake.on("GET", "/models", scripts::http_error(200, "\"" + key));
    const auto r = llm::discovery::fetch_models(fake.base_url(), "/models", Dialect::OpenAiCompatible, api_key(key));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LlmError::Kind::Provider);
    EXPECT_EQ(r.error().text().find(key), std::string::npos) << r.error().text();
    // Finding the marker proves that the parser's message did quote the body; without this check,
    // a message that never held the key would pass too.
    EXPECT_NE(r.error().message.find("[redacted]"), std::string::npos) << r.error().message;
  }
  {
    // Three bytes would blank out ordinary words, so such a key is left in place.
    FakeProvider fake;
    fake.on("GET", "/models", scripts::unauthorized_quoting_key("abc"));
    const auto r = llm::discovery::fetch_models(fake.base_url(), "/models", Dialect::OpenAiCompatible, api_key("abc"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Incorrect API key provided: abc. Check the key and try again.");
  }
}

TEST(FetchModels, EmptyListIsAProviderErrorWithOnePrefix) {
  FakeProvider fake;
  // Blank ids are dropped, so two entries without a usable id count as an empty list.
  fake.on("GET", "/models", scripts::openai_models({" ", ""}));
  const auto r = llm::discovery::fetch_models(fake.base_url(), "/models", Dialect::OpenAiCompatible, std::nullopt);
  ASSERT_FALSE(r);
  // text() adds the prefix to the stored message, so a message that already held it would show it
  // twice.
  EXPECT_EQ(r.error().text(), "the provider reported an error: the provider answered with an empty model list");
}

// A port held bound but not listening, so connecting is refused and no other test can take it.
class RefusingPort {
 public:
  // The port is left at zero in the address, so the system picks a free one; getsockname then
  // reads back which it was. listen() is never called.
  RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket address holds the port in network byte order, so it is converted before it goes
    // into the URL.
    m_port = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(m_fd); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd;
  std::uint16_t m_port = 0;
};

TEST(FetchModels, UnreachableProviderIsATransportError) {
  // Must outlive the request: closing the socket would release the port for others to take.
  const RefusingPort port;
  const auto r = llm::discovery::fetch_models(port.base_url(), "models", Dialect::OpenAiCompatible, api_key("sk-secret-key"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LlmError::Kind::Transport);
  // Only the start is compared, since the rest is the system's or the HTTP client's own wording.
  // The path "models" has gained its slash.
  EXPECT_TRUE(r.error().message.starts_with("could not reach " + port.base_url() + "/models: ")) << r.error().message;
}

}  // namespace
