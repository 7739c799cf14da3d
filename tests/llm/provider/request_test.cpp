#include "llm/provider/request.h"

#include "support/api_key.h"

#include <gtest/gtest.h>

namespace {

namespace request = llm::provider::request;
using llm::ChatRole;
using llm::credentials::Credential;

using test_support::api_key;
Credential login(std::string access) { return {.value = Credential::OAuth{.access = std::move(access)}}; }

llm::provider::ProviderConfig config(llm::Dialect dialect, std::string base = "https://api.example.com/v1") {
  return {.base_url = std::move(base), .model = "model-1", .dialect = dialect};
}

llm::tools::ToolSpec notes_tool() {
  auto declaration = llm::tools::ToolSpec::make("notes", "Keeps notes");
  declaration.params = {{.name = "text", .description = "what to keep", .required = true}};
  return declaration;
}

// A conversation with every kind of turn: a system message in the history, a tool round with
// blank assistant text, two results in a row, and an assistant turn with text and a call.
llm::ChatRequest conversation() {
  return llm::ChatRequest{
      .messages = {{.role = ChatRole::System, .content = "old system"},
                   {.role = ChatRole::User, .content = "hi"},
                   {.role = ChatRole::Assistant,
                    .content = " ",
                    .tool_calls = {{.id = "c1", .name = "notes", .arguments = R"({"text": "a"})"},
                                   {.id = "c2", .name = "notes", .arguments = ""}}},
                   {.role = ChatRole::Tool, .content = "kept", .tool_call_id = "c1"},
                   {.role = ChatRole::Tool, .content = "kept too", .tool_call_id = "c2"},
                   {.role = ChatRole::Assistant,
                    .content = "again",
                    .tool_calls = {{.id = "c3", .name = "notes", .arguments = "[1]"}}}},
      .tools = {notes_tool()},
      .system = "  be brief \n",
  };
}

std::vector<request::Header> headers(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<request::Header> out;
  for (auto [name, value] : pairs) out.push_back({name, value});
  return out;
}

llm::LlmError failure(const llm::provider::ProviderConfig& c, const Credential& cred, const llm::ChatRequest& r) {
  auto built = request::build_request(c, cred, r);
  EXPECT_FALSE(built) << built->body.dump();
  return built ? llm::LlmError{} : built.error();
}

}  // namespace

TEST(BuildRequest, OpenAiCompatibleRequestInFull) {
  auto built = request::build_request(config(llm::Dialect::OpenAiCompatible), api_key(" sk-test \n"), conversation());
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_EQ(built->url, "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(built->headers, headers({{"Authorization", "Bearer sk-test"},
                                     {"Content-Type", "application/json"},
                                     {"Accept", "text/event-stream"}}));
  EXPECT_EQ(built->body.dump(),
            R"({"max_tokens":4096,"messages":[)"
            R"({"content":"be brief","role":"system"},)"
            R"({"content":"old system","role":"system"},)"
            R"({"content":"hi","role":"user"},)"
            R"({"content":null,"role":"assistant","tool_calls":[)"
            R"({"function":{"arguments":"{\"text\": \"a\"}","name":"notes"},"id":"c1","type":"function"},)"
            R"({"function":{"arguments":"","name":"notes"},"id":"c2","type":"function"}]},)"
            R"({"content":"kept","role":"tool","tool_call_id":"c1"},)"
            R"({"content":"kept too","role":"tool","tool_call_id":"c2"},)"
            R"({"content":"again","role":"assistant","tool_calls":[)"
            R"({"function":{"arguments":"[1]","name":"notes"},"id":"c3","type":"function"}]}],)"
            R"("model":"model-1","stream":true,"tools":[)" +
                notes_tool().openai_shape().dump() + "]}");
}

TEST(BuildRequest, AnthropicRequestInFull) {
  auto request = conversation();
  request.max_tokens = 512;
  auto built = request::build_request(config(llm::Dialect::Anthropic, "https://api.example.com"), api_key("sk-ant"),
                                      request);
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_EQ(built->url, "https://api.example.com/v1/messages");
  EXPECT_EQ(built->headers, headers({{"x-api-key", "sk-ant"},
                                     {"anthropic-version", "2023-06-01"},
                                     {"Content-Type", "application/json"},
                                     {"Accept", "text/event-stream"}}));
  EXPECT_EQ(built->body.dump(),
            R"({"max_tokens":512,"messages":[)"
            R"({"content":"hi","role":"user"},)"
            R"({"content":[)"
            R"({"id":"c1","input":{"text":"a"},"name":"notes","type":"tool_use"},)"
            R"({"id":"c2","input":{},"name":"notes","type":"tool_use"}],"role":"assistant"},)"
            R"({"content":[{"content":"kept","tool_use_id":"c1","type":"tool_result"}],"role":"user"},)"
            R"({"content":[{"content":"kept too","tool_use_id":"c2","type":"tool_result"}],"role":"user"},)"
            R"({"content":[{"text":"again","type":"text"},{"id":"c3","input":{},"name":"notes","type":"tool_use"}],)"
            R"("role":"assistant"}],)"
            R"("model":"model-1","stream":true,"system":"be brief","tools":[)" +
                notes_tool().anthropic_shape().dump() + "]}");
}

TEST(BuildRequest, LeavesOutBlankSystemAndEmptyTools) {
  for (std::optional<std::string> system : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    llm::ChatRequest plain{.messages = {{.role = ChatRole::User, .content = "hi"}}, .system = system};
    auto openai = request::build_request(config(llm::Dialect::OpenAiCompatible), api_key("key1"), plain);
    ASSERT_TRUE(openai) << openai.error().text();
    EXPECT_EQ(openai->body.dump(),
              R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"model-1","stream":true})");
    auto anthropic = request::build_request(config(llm::Dialect::Anthropic), api_key("key1"), plain);
    ASSERT_TRUE(anthropic) << anthropic.error().text();
    EXPECT_EQ(anthropic->body.dump(), openai->body.dump());
  }
}

TEST(BuildRequest, NormalisesAndChecksTheBaseAddress) {
  const struct { std::string base; std::string_view url_or_error; } cases[] = {
      {"https://api.example.com///", "https://api.example.com/chat/completions"},
      {"  http://127.0.0.1:8080/v1/ \n", "http://127.0.0.1:8080/v1/chat/completions"},
      {"https://", "base URL must start with http:// or https:// (got 'https:')"},
      {"HTTPS://api.example.com", "base URL must start with http:// or https:// (got 'HTTPS://api.example.com')"},
      {"api.example.com/", "base URL must start with http:// or https:// (got 'api.example.com')"},
      {"ftp://me:hunter2@host", "base URL must start with http:// or https:// (got 'ftp://me:***@host')"},
      {"", "no base URL is set for this provider"},
      {" // ", "no base URL is set for this provider"},
  };
  for (const auto& c : cases) {
    auto built = request::build_request(config(llm::Dialect::OpenAiCompatible, c.base), api_key("key1"), {});
    if (built) {
      EXPECT_EQ(built->url, c.url_or_error) << c.base;
    } else {
      EXPECT_EQ(built.error().kind, llm::LlmError::Kind::Config) << c.base;
      EXPECT_EQ(built.error().message, c.url_or_error) << c.base;
    }
  }
}

TEST(BuildRequest, ChecksRunInOrder) {
  auto bad_tools = llm::ChatRequest{.tools = {llm::tools::ToolSpec::make("Bad", "x")}};
  auto openai = config(llm::Dialect::OpenAiCompatible);
  // Base address before model before credential before tools before messages.
  EXPECT_EQ(failure(config(llm::Dialect::OpenAiCompatible, ""), api_key(" "), bad_tools).message,
            "no base URL is set for this provider");
  auto no_model = openai;
  no_model.model = " ";
  EXPECT_EQ(failure(no_model, api_key(" "), bad_tools).message, "no model is set for this provider");
  const auto blank = failure(openai, login(" \t"), bad_tools);
  EXPECT_EQ(blank.kind, llm::LlmError::Kind::Credential);
  EXPECT_EQ(blank.message, "the stored credential is empty — add a key or sign in again");
  EXPECT_EQ(failure(openai, api_key("key1"), bad_tools).message,
            "tool name 'Bad' must be lowercase snake_case and at most 64 characters");

  const llm::ChatRequest orphan{.messages = {{.role = ChatRole::Tool, .content = "result"}}};
  for (auto dialect : {llm::Dialect::OpenAiCompatible, llm::Dialect::Anthropic}) {
    const auto e = failure(config(dialect), api_key("key1"), orphan);
    EXPECT_EQ(e.kind, llm::LlmError::Kind::Config);
    EXPECT_EQ(e.message, "a tool turn has no call id, so its result cannot be paired with a call");
  }
}

// The executor refused these calls and told the model why; the next request must still be sent,
// or the turn would end on arguments the model wrote.
TEST(BuildRequest, AnthropicSendsAnEmptyInputForArgumentsThatAreNoJsonObject) {
  const std::string cases[] = {"{oops", "[1]", "\"text\"", std::string(200, '[') + std::string(200, ']')};
  for (const std::string& arguments : cases) {
    const llm::ChatRequest request{
        .messages = {{.role = ChatRole::Assistant, .tool_calls = {{.id = "c", .name = "notes", .arguments = arguments}}}}};
    auto built = request::build_request(config(llm::Dialect::Anthropic), api_key("key1"), request);
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(built->body["messages"][0]["content"][0]["input"], nlohmann::json::object()) << arguments;
    // The other dialect passes the text through untouched.
    auto openai = request::build_request(config(llm::Dialect::OpenAiCompatible), api_key("key1"), request);
    ASSERT_TRUE(openai) << openai.error().text();
    EXPECT_EQ(openai->body["messages"][0]["tool_calls"][0]["function"]["arguments"], arguments);
  }
}

TEST(AuthHeaders, OneHeaderPerDialectAndCredential) {
  const struct { llm::Dialect dialect; Credential credential; request::Header header; } cases[] = {
      {llm::Dialect::OpenAiCompatible, api_key(" k-1 "), {"Authorization", "Bearer k-1"}},
      {llm::Dialect::OpenAiCompatible, login("tok"), {"Authorization", "Bearer tok"}},
      {llm::Dialect::Anthropic, api_key("k-1\n"), {"x-api-key", "k-1"}},
      {llm::Dialect::Anthropic, login(" tok "), {"Authorization", "Bearer tok"}},
  };
  for (const auto& c : cases) {
    auto h = request::auth_headers(c.dialect, c.credential);
    ASSERT_TRUE(h) << h.error().text();
    EXPECT_EQ(*h, std::vector{c.header});
  }
}

TEST(AuthHeaders, RefusesASecretThatWouldBreakTheHeader) {
  auto h = request::auth_headers(llm::Dialect::OpenAiCompatible, api_key("sk-1\r\nX-Injected: yes"));
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind, llm::LlmError::Kind::Credential);
  EXPECT_EQ(h.error().message, "the stored credential holds a control character — add the key again or sign in again");
}
