#include "driver/chat_stream.h"

#include "agent/tool_catalogue.h"
#include "core/store/provider_rows.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/provider_data.h"
#include "support/test_agent_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using driver::chat_stream::ToolsEnabled;
using llm::Dialect;
using nlohmann::json;
using test_support::FakeReply;
using test_support::scripts::StreamedCall;
namespace scripts = test_support::scripts;

constexpr std::string_view PROVIDER = "fake-llm";
constexpr std::string_view KEY = "sk-fake-key-0123";

// A real store and credentials folder in a temporary folder, and a fake provider on loopback
// speaking the dialect under test.
class ChatStreamTurn : public test_support::ProviderData, public testing::WithParamInterface<Dialect> {
 protected:
  void SetUp() override {
    ProviderData::SetUp();
    auto key = credentials().put_api_key(PROVIDER, KEY);
    ASSERT_TRUE(key) << key.error().text();
    put_provider("m1");
    auto thread = driver::chat::chat_thread_create(services(), {.title = "t"});
    ASSERT_TRUE(thread) << thread.error();
    m_thread_id = thread->thread_id;
  }

  bool anthropic() const { return GetParam() == Dialect::Anthropic; }
  std::string path() const { return anthropic() ? "/v1/messages" : "/v1/chat/completions"; }

  void put_provider(const std::string& model) {
    const core::store::providers::LlmProviderRow row{
        .provider_id = std::string(PROVIDER),
        .kind = std::string(llm::dialect_name(GetParam())),
        .base_url = anthropic() ? m_fake.base_url() : m_fake.base_url() + "/v1",
        .model = model,
        .auth_method = "api_key",
    };
    auto put = core::store::llm_provider_put(store(), row);
    ASSERT_TRUE(put) << put.error().text();
  }

  FakeReply text_reply(const std::vector<std::string>& pieces) {
    return anthropic() ? scripts::anthropic_text(pieces) : scripts::openai_text(pieces);
  }
  FakeReply tool_reply(const std::vector<StreamedCall>& calls, std::string_view text) {
    return anthropic() ? scripts::anthropic_tool_use(calls, text) : scripts::openai_tool_calls(calls, text);
  }
  void reply(FakeReply reply) { m_fake.on("POST", path(), std::move(reply)); }

  std::expected<driver::chat_stream::ChatStreamOutcome, std::string> ask(driver::chat_stream::ChatTurnRequest request) {
    request.provider_id = "  " + std::string(PROVIDER) + " ";
    request.cancel = m_cancel;
    return driver::chat_stream::chat_stream_tool_turn(
        services(), m_host, std::move(request),
        {.on_delta =
             [this](std::string_view piece) {
               m_pieces.emplace_back(piece);
               return m_pieces.size() != m_stop_after;
             },
         .on_activity =
             [this](const agent::ToolActivity& activity) {
               m_activities.push_back(activity);
               if (m_activities.size() == m_cancel_after_activities) m_cancel->store(true);
             }});
  }

  driver::chat_stream::ChatStreamOutcome turn(std::optional<std::string> thread_id, ToolsEnabled tools = ToolsEnabled::Yes,
                                              std::optional<std::string> system = std::nullopt,
                                              std::string question = "hi") {
    auto outcome = ask({.thread_id = std::move(thread_id),
                        .system = std::move(system),
                        .messages = {llm::ChatMessage{.role = llm::ChatRole::User, .content = std::move(question)}},
                        .tools = tools});
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? *std::move(outcome) : driver::chat_stream::ChatStreamOutcome{};
  }

  // The texts of the user and assistant messages of the provider's request `index`.
  std::vector<std::string> sent_texts(std::size_t index) const {
    std::vector<std::string> texts;
    const json body = m_fake.requests().at(index).json_body();
    for (const auto& message : body["messages"]) {
      const auto& content = message["content"];
      texts.push_back(content.is_string() ? content.get<std::string>() : content[0]["text"].get<std::string>());
    }
    return texts;
  }

  std::vector<driver::chat::ChatMessageView> stored() {
    auto messages = driver::chat_messages::chat_thread_messages(services(), {.thread_id = m_thread_id});
    EXPECT_TRUE(messages) << messages.error();
    return messages ? *messages : std::vector<driver::chat::ChatMessageView>{};
  }

  // The stored metadata text with its one varying value, the elapsed milliseconds, written as N.
  static std::string assistant_meta(const std::string& meta_json) {
    constexpr std::string_view KEY = R"("elapsed_ms":)";
    auto text = meta_json;
    const auto at = text.find(KEY);
    if (at == std::string::npos) return text;
    const auto digits = at + KEY.size();
    const auto end = text.find_first_not_of("0123456789", digits);
    if (end == digits || end == std::string::npos || text[end] != ',') return text;
    return text.replace(digits, end - digits, "N");
  }
  static std::string expected_meta(std::string_view model, bool stopped, bool tool_round) {
    return fmt::format(R"({{"elapsed_ms":N,"model":"{}","provider_id":"fake-llm","stopped":{},"tool_round":{}}})", model,
                       stopped, tool_round);
  }

  test_support::FakeProvider m_fake;
  test_support::TestAgentHost m_host;
  std::string m_thread_id;
  std::vector<std::string> m_pieces;
  std::size_t m_stop_after = 0;  // 0: never stop
  driver::chat_stream::CancelFlag m_cancel = std::make_shared<std::atomic<bool>>(false);
  std::size_t m_cancel_after_activities = 0;  // 0: never
  std::vector<agent::ToolActivity> m_activities;
};

json golden_tools(Dialect dialect) {
  json tools = json::array();
  for (const auto& declaration : agent::tool_specs())
    tools.push_back(dialect == Dialect::Anthropic ? declaration.anthropic_shape() : declaration.openai_shape());
  return tools;
}

}  // namespace

TEST_P(ChatStreamTurn, StoresEachRoundAndToolResultWithItsMetadata) {
  m_host.answer("palette_list", json{{"palettes", {1}}, {"active", {{"palette_id", "vellumo"}}}});
  reply(tool_reply({{.id = "call_a", .name = "palette_list", .argument_pieces = {"{", "}"}}}, "Let me look."));
  reply(text_reply({"Do", "ne."}));

  const auto outcome = turn(m_thread_id);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.text, "Let me look.Done.");
  EXPECT_EQ(outcome.rounds, 1u);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_FALSE(outcome.tools_dropped);
  EXPECT_EQ(m_pieces.back(), "ne.");
  ASSERT_EQ(m_activities.size(), 1u);
  EXPECT_EQ(m_activities[0].call_id, "call_a");
  EXPECT_EQ(m_activities[0].summary, "1 palette(s), using vellumo");

  const auto messages = stored();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].role, "assistant");
  EXPECT_EQ(messages[0].content, "Let me look.");
  EXPECT_EQ(assistant_meta(messages[0].meta_json), expected_meta("m1", false, true));
  EXPECT_EQ(messages[1].role, "tool");
  EXPECT_EQ(messages[1].content, "{\n  \"active\": {\n    \"palette_id\": \"vellumo\"\n  },\n  \"palettes\": [\n    1\n  ]\n}");
  EXPECT_EQ(messages[1].meta_json,
            R"({"call_id":"call_a","ok":true,"summary":"1 palette(s), using vellumo","tool":"palette_list"})");
  EXPECT_EQ(messages[2].content, "Done.");
  EXPECT_EQ(assistant_meta(messages[2].meta_json), expected_meta("m1", false, false));

  // What the model was sent: all fourteen declarations each time, and the result after its call.
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json_body()["tools"], golden_tools(GetParam()));
  EXPECT_EQ(requests[1].json_body()["tools"], golden_tools(GetParam()));
  EXPECT_NE(requests[1].body.find("palette_id"), std::string::npos) << requests[1].body;
}

TEST_P(ChatStreamTurn, CancellingMidStreamStoresThePartialTextAsStopped) {
  reply(text_reply({"a", "b", "c"}));
  m_stop_after = 2;
  const auto outcome = turn(m_thread_id);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.text, "ab");
  EXPECT_EQ(m_pieces, (std::vector<std::string>{"a", "b"}));
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].content, "ab");
  EXPECT_EQ(assistant_meta(messages[0].meta_json), expected_meta("m1", true, false));
}

TEST_P(ChatStreamTurn, ARefusalOfToolsIsRetriedOnceWithoutThem) {
  reply(scripts::http_error(422, scripts::openai_error_body("tools are not supported")));
  reply(text_reply({"plain"}));
  const auto outcome = turn(m_thread_id);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_TRUE(outcome.tools_dropped);
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].json_body().contains("tools"));
  EXPECT_FALSE(requests[1].json_body().contains("tools"));
  ASSERT_EQ(stored().size(), 1u);
}

TEST_P(ChatStreamTurn, ToolsDroppedIsReportedEvenWhenTheRepeatFails) {
  reply(scripts::http_error(400, scripts::openai_error_body("no tools here")));
  reply(scripts::http_error(500, ""));
  const auto outcome = turn(m_thread_id);
  EXPECT_TRUE(outcome.tools_dropped);
  EXPECT_EQ(outcome.error, "the provider answered HTTP 500 with no explanation");
  EXPECT_TRUE(stored().empty());
}

TEST_P(ChatStreamTurn, AFailureMidTurnKeepsWhatWasStreamedAndStored) {
  reply(tool_reply({{.id = "c1", .name = "surfaces_list", .argument_pieces = {}}}, "First."));
  reply(anthropic() ? scripts::anthropic_error_midstream({"half"}, "overloaded right now")
                    : scripts::http_error(503, scripts::openai_error_body("overloaded right now")));
  const auto outcome = turn(m_thread_id);
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->find("overloaded right now"), std::string::npos) << *outcome.error;
  EXPECT_EQ(outcome.text, "First.");
  EXPECT_EQ(outcome.rounds, 1u);
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 2u) << "the tool round's text and its result stay";
  EXPECT_EQ(messages[0].content, "First.");
  EXPECT_EQ(messages[1].role, "tool");
}

TEST_P(ChatStreamTurn, WithoutAThreadNothingIsStoredButToolsStillRun) {
  reply(tool_reply({{.id = "c1", .name = "surfaces_list", .argument_pieces = {"{}"}}}, "x"));
  reply(text_reply({"y"}));
  const auto outcome = turn(std::nullopt);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.rounds, 1u);
  EXPECT_EQ(m_host.calls().size(), 1u);
  EXPECT_EQ(m_activities.size(), 1u);
  EXPECT_TRUE(stored().empty());
}

TEST_P(ChatStreamTurn, SendsTheSystemPromptTrimmedAndNeverABlankOne) {
  const auto system_of = [&](const json& body) -> json {
    if (anthropic()) return body.contains("system") ? body["system"] : json(nullptr);
    const auto& first = body["messages"][0];
    return first["role"] == "system" ? first["content"] : json(nullptr);
  };
  reply(text_reply({"ok"}));
  turn(m_thread_id, ToolsEnabled::Yes, " \n\t ");
  turn(m_thread_id, ToolsEnabled::Yes, "  be brief \n");
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(system_of(requests[0].json_body()), nullptr);
  EXPECT_EQ(system_of(requests[1].json_body()), "be brief");
}

TEST_P(ChatStreamTurn, ToolsDisabledDeclaresNoneAndRunsNone) {
  reply(tool_reply({{.id = "c1", .name = "surfaces_list", .argument_pieces = {}},
                    {.id = "c2", .name = "palette_list", .argument_pieces = {}}},
                   "trying"));
  const auto outcome = turn(m_thread_id, ToolsEnabled::No);
  EXPECT_EQ(outcome.error,
            "the model asked to run surfaces_list, palette_list but this turn declared no tools, so nothing was run");
  EXPECT_FALSE(m_fake.requests().at(0).json_body().contains("tools"));
  EXPECT_TRUE(m_host.calls().empty());
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].content, "trying");
}

// Each model call reads the provider row afresh; the metadata keeps the model read at the start.
TEST_P(ChatStreamTurn, AProviderChangedDuringTheTurnAppliesFromTheNextCall) {
  reply(tool_reply({{.id = "c1", .name = "surfaces_list", .argument_pieces = {}}}, "r1"));
  reply(text_reply({"r2"}));
  m_fake.set_request_observer([&](const test_support::RecordedRequest&) { put_provider("m2"); });
  const auto outcome = turn(m_thread_id);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  const auto requests = m_fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json_body()["model"], "m1");
  EXPECT_EQ(requests[1].json_body()["model"], "m2");
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(assistant_meta(messages[2].meta_json), expected_meta("m1", false, false));
}

TEST_P(ChatStreamTurn, AProviderRemovedDuringTheTurnEndsItAtTheNextCall) {
  reply(tool_reply({{.id = "c1", .name = "surfaces_list", .argument_pieces = {}}}, "r1"));
  m_fake.set_request_observer([&](const test_support::RecordedRequest&) {
    (void)core::store::llm_provider_delete(store(), PROVIDER);
  });
  const auto outcome = turn(m_thread_id);
  EXPECT_EQ(outcome.error, "provider 'fake-llm' is not configured");
  EXPECT_FALSE(outcome.tools_dropped);
  EXPECT_EQ(outcome.rounds, 1u);
  EXPECT_EQ(m_fake.requests().size(), 1u);
}

TEST_P(ChatStreamTurn, SetupFailuresEndTheTurnBeforeAnythingIsSent) {
  auto removed = credentials().remove(PROVIDER);
  ASSERT_TRUE(removed) << removed.error().text();
  const auto no_key = turn(m_thread_id);
  EXPECT_EQ(no_key.error, "no credential is stored for 'fake-llm' — add an API key or sign in");
  EXPECT_FALSE(no_key.tools_dropped);

  (void)core::store::llm_provider_delete(store(), PROVIDER);
  const auto no_row = turn(m_thread_id);
  EXPECT_EQ(no_row.error, "provider 'fake-llm' is not configured");
  EXPECT_TRUE(m_fake.requests().empty());
  EXPECT_TRUE(stored().empty());
}

// A model that streams only tool calls, stopped after its first tool ran: the second call of the
// round and every later round never run, and what was stored stays.
TEST_P(ChatStreamTurn, TheCancelFlagStopsAModelThatOnlyCallsTools) {
  reply(tool_reply({{.id = "call_a", .name = "palette_list", .argument_pieces = {"{}"}},
                    {.id = "call_b", .name = "preference_set", .argument_pieces = {"{}"}}},
                   ""));
  m_cancel_after_activities = 1;
  const auto outcome = turn(m_thread_id);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.rounds, 1u);
  ASSERT_EQ(m_host.calls().size(), 1u);
  EXPECT_EQ(m_host.calls()[0].operation, "palette_list");
  EXPECT_EQ(m_fake.requests().size(), 1u);
  const auto messages = stored();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "tool");

  // Pressed before the turn starts, nothing is sent at all.
  const auto before = turn(m_thread_id);
  EXPECT_TRUE(before.cancelled);
  EXPECT_EQ(m_fake.requests().size(), 1u);
}

TEST_P(ChatStreamTurn, TextThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
  const auto outcome = turn(m_thread_id, ToolsEnabled::Yes, std::nullopt, "caf\xE9");
  EXPECT_EQ(outcome.error, "message 1 is not UTF-8 text — send it as UTF-8; nothing was sent to the provider");
  const auto system = turn(m_thread_id, ToolsEnabled::Yes, "\xFFsystem");
  EXPECT_EQ(system.error, "the system prompt is not UTF-8 text — send it as UTF-8; nothing was sent to the provider");
  EXPECT_TRUE(m_fake.requests().empty());
}

// The person's turn reaches the thread before the model is asked, so it stays when the turn
// fails, and the model after the conversation so far; without a thread it is only sent.
TEST_P(ChatStreamTurn, ThePromptIsStoredBeforeTheModelIsAskedAndSentLast) {
  reply(text_reply({"a2"}));
  const auto history = std::vector<llm::ChatMessage>{{.role = llm::ChatRole::User, .content = "q1"},
                                                     {.role = llm::ChatRole::Assistant, .content = "a1"}};
  auto answered = ask({.thread_id = m_thread_id, .messages = history, .prompt = "q2"});
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_FALSE(answered->error) << *answered->error;
  EXPECT_EQ(sent_texts(0), (std::vector<std::string>{"q1", "a1", "q2"}));

  auto unsaved = ask({.messages = history, .prompt = "q3"});
  ASSERT_TRUE(unsaved) << unsaved.error();
  EXPECT_EQ(sent_texts(1), (std::vector<std::string>{"q1", "a1", "q3"}));

  (void)core::store::llm_provider_delete(store(), PROVIDER);
  auto failed = ask({.thread_id = m_thread_id, .prompt = "q4"});
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->error, "provider 'fake-llm' is not configured");

  std::vector<std::string> rows;
  for (const auto& message : stored()) rows.push_back(message.role + ": " + message.content);
  EXPECT_EQ(rows, (std::vector<std::string>{"user: q2", "assistant: a2", "user: q4"}));
}

// The one way the call itself fails: the person's turn was refused, and then nothing was asked.
TEST_P(ChatStreamTurn, APromptThatCannotBeStoredAsksNothing) {
  reply(text_reply({"never"}));
  const struct {
    std::string thread_id;
    std::string prompt;
    std::string error_start;
  } cases[] = {
      {m_thread_id, " \n\t ", "a chat turn must have text"},
      {"chat-gone", "hi", "core store error at "},
  };
  for (const auto& c : cases) {
    auto refused = ask({.thread_id = c.thread_id, .prompt = c.prompt});
    ASSERT_FALSE(refused) << c.thread_id;
    EXPECT_TRUE(refused.error().starts_with(c.error_start)) << refused.error();
  }
  EXPECT_TRUE(m_fake.requests().empty());
  EXPECT_TRUE(m_pieces.empty());
  EXPECT_TRUE(stored().empty());
}

INSTANTIATE_TEST_SUITE_P(BothDialects, ChatStreamTurn, testing::Values(Dialect::OpenAiCompatible, Dialect::Anthropic),
                         [](const auto& info) {
                           return info.param == Dialect::Anthropic ? std::string("Anthropic") : std::string("OpenAi");
                         });
