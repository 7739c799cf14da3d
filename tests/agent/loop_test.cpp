/*
 * Runs whole tool turns against a scripted model and checks what the loop sends, stores and
 * returns. A test lists one reply per expected model call; ScriptedSink hands them out in order
 * and records the messages, texts, results and activities it is given. The tools themselves go to
 * a fresh TestAgentHost for each turn. Stop is tied to the number of stored results, which lets a
 * test press it at an exact point of the turn.
 */
#include "agent/loop.h"

#include "agent/tool_catalogue.h"
#include "support/test_agent_host.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using agent::loop::AssistantTextKind;
using agent::loop::ToolStreamError;
using llm::ChatMessage;
using llm::ChatRole;
using llm::tools::ToolCall;
using llm::client::StreamOutcome;
using llm::client::StreamStop;
using Reply = std::expected<StreamOutcome, ToolStreamError>;

// The default is a finished reply. Tests pass Cancelled for one that was cut short.
Reply answer(std::string text, StreamStop stop = StreamStop::Stop) {
  return StreamOutcome{.text = std::move(text), .stop = stop};
}

// Ids count from call_0 within one reply, so they repeat from round to round. Arguments stay
// empty, which the tools read as an empty object.
Reply asks(std::string text, std::vector<std::string> tools) {
  StreamOutcome outcome{.text = std::move(text), .stop = StreamStop::ToolCalls};
  for (const auto& name : tools)
    outcome.tool_calls.push_back(ToolCall{.id = "call_" + std::to_string(outcome.tool_calls.size()), .name = name});
  return outcome;
}

// A model call that fails with an HTTP status; the loop's decision to retry without tools depends
// on it.
Reply refusal(std::uint16_t status, std::string message) {
  return std::unexpected(ToolStreamError{.message = std::move(message), .status = status});
}

// The kind is kept beside the text so that tests can tell tool-round, final and stopped texts
// apart. The defaulted equality lets them compare whole lists.
struct StoredText {
  std::string text;
  AssistantTextKind kind;
  bool operator==(const StoredText&) const = default;
};

// Answers each model call from a script and records everything the loop hands over.
class ScriptedSink final : public agent::loop::ToolTurnSink {
 public:
  explicit ScriptedSink(std::vector<Reply> script) : m_script(script.begin(), script.end()) {}

  Reply stream(const std::vector<ChatMessage>& messages, const std::vector<llm::tools::ToolSpec>& tools) override {
    // A copy for each call, because the conversation grows between rounds and tests look at what
    // each single call was given.
    sent.push_back(messages);
    tools_offered.push_back(tools.size());
    // A loop that asks once too often gets a plain answer and ends, so the fault shows as a wrong
    // count in `sent` and not as a read from an empty queue.
    if (m_script.empty()) return answer("(script ended)");
    Reply next = m_script.front();
    m_script.pop_front();
    return next;
  }
  void assistant_text(std::string_view text, AssistantTextKind kind) override {
    texts.push_back({std::string(text), kind});
  }
  void tool_result(const ToolCall& call, const agent::ToolOutcome& outcome) override {
    results.push_back(call.id + "=" + outcome.content);
  }
  void activity(const agent::ToolActivity& activity) override { activities.push_back(activity); }
  void note_tools_dropped() override { ++drops; }
  // With the default limit this stays false. A limit of 0 means Stop is pressed from the start.
  bool stop_requested() override { return results.size() >= stop_after_results; }

  std::vector<std::vector<ChatMessage>> sent;
  // Number of tools declared in each model call; 0 shows a call made without them.
  std::vector<std::size_t> tools_offered;
  std::vector<StoredText> texts;
  std::vector<std::string> results;
  std::vector<agent::ToolActivity> activities;
  int drops = 0;
  std::size_t stop_after_results = SIZE_MAX;  // Stop is pressed once this many tool results are stored

 private:
  std::deque<Reply> m_script;
};

std::vector<ChatMessage> question() { return {ChatMessage{.role = ChatRole::User, .content = "hi"}}; }

// The sink belongs to the test and outlives the turn, while the host ends with it. Without tools
// the loop has no declarations to drop after a refusal.
agent::loop::ChatStreamOutcome turn(ScriptedSink& sink, bool with_tools = true) {
  test_support::TestAgentHost host;
  return agent::loop::run_tool_turn(host, sink, question(), with_tools ? agent::tool_specs() : std::vector<llm::tools::ToolSpec>{});
}

constexpr auto TOOL_ROUND = AssistantTextKind::ToolRound;
constexpr auto FINAL = AssistantTextKind::Final;

}  // namespace

TEST(RunToolTurn, APlainAnswerEndsTheTurnAtOnce) {
  ScriptedSink sink({answer("hello")});
  const auto outcome = turn(sink);
  EXPECT_EQ(outcome.text, "hello");
  // Rounds count the rounds in which tools ran, not the model calls.
  EXPECT_EQ(outcome.rounds, 0u);
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(sink.texts, (std::vector<StoredText>{{"hello", FINAL}}));
  EXPECT_EQ(sink.sent.size(), 1u);
}

TEST(RunToolTurn, FeedsEachRoundsCallsAndResultsBackInOrder) {
  ScriptedSink sink({asks("A", {"surfaces_list"}), asks("B", {"palette_list", "nope", "session_surfaces"}),
                     answer("C")});
  const auto outcome = turn(sink);
  EXPECT_EQ(outcome.text, "ABC");
  EXPECT_EQ(outcome.rounds, 2u);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(sink.texts, (std::vector<StoredText>{{"A", TOOL_ROUND}, {"B", TOOL_ROUND}, {"C", FINAL}}));

  // The third call carries: the question, round one, round two with its three results in call order.
  const auto& last = sink.sent.at(2);
  // One question, then 1 + 1 messages for round one and 1 + 3 for round two: 7.
  ASSERT_EQ(last.size(), 7u);
  EXPECT_EQ(last[1].role, ChatRole::Assistant);
  EXPECT_EQ(last[1].content, "A");
  EXPECT_EQ(last[1].tool_calls.size(), 1u);
  EXPECT_EQ(last[2].role, ChatRole::Tool);
  EXPECT_EQ(last[2].tool_call_id, "call_0");
  EXPECT_EQ(last[3].tool_calls.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(last[4 + i].tool_call_id, "call_" + std::to_string(i));

  // A refused tool does not end the turn: the refusal goes to the model and, as not ok, to the user.
  ASSERT_EQ(sink.activities.size(), 4u);
  // Index 0 is the call of round one and 1 to 3 are those of round two, so index 2 is the unknown
  // tool. Its result is message 5, after the one for palette_list.
  EXPECT_EQ(sink.activities[2].tool, "nope");
  EXPECT_FALSE(sink.activities[2].ok);
  EXPECT_TRUE(last[5].content.starts_with("Vellumo has no tool 'nope'."));
  EXPECT_TRUE(sink.activities[3].ok);
}

TEST(RunToolTurn, ABlankToolRoundTextIsNotStoredButStillSent) {
  ScriptedSink sink({asks(" \n", {"surfaces_list"}), answer("done")});
  const auto outcome = turn(sink);
  EXPECT_EQ(outcome.text, " \ndone");
  EXPECT_EQ(sink.texts, (std::vector<StoredText>{{"done", FINAL}}));
  // The blank text still goes back because its message carries the tool call that the following
  // result answers.
  EXPECT_EQ(sink.sent.at(1).at(1).content, " \n");
  EXPECT_EQ(sink.sent.at(1).at(1).tool_calls.size(), 1u);
}

TEST(RunToolTurn, StopsAfterEightToolRoundsKeepingTheNinthText) {
  // All nine replies ask for tools. The first eight get their calls run; the ninth model call is
  // made, but its request exceeds the limit.
  std::vector<Reply> script(9, asks("t", {"palette_list"}));
  ScriptedSink sink(script);
  const auto outcome = turn(sink);
  EXPECT_EQ(outcome.rounds, 8u);
  EXPECT_EQ(outcome.error,
            "the model asked for tools in more than 8 rounds, so this turn stopped — what it said is above");
  EXPECT_EQ(outcome.text, std::string(9, 't'));
  EXPECT_EQ(sink.sent.size(), 9u);
  EXPECT_EQ(sink.results.size(), 8u) << "the ninth round's calls are neither run nor stored";
  EXPECT_EQ(sink.texts.size(), 9u);
  EXPECT_EQ(sink.texts.back(), (StoredText{"t", TOOL_ROUND}));
}

TEST(RunToolTurn, ANinthCallMayStillAnswerPlainly) {
  // The limit applies to a ninth request for tools, not to a ninth model call, so a plain answer
  // there ends the turn normally.
  std::vector<Reply> script(8, asks("", {"palette_list"}));
  script.push_back(answer("fine"));
  ScriptedSink sink(script);
  const auto outcome = turn(sink);
  EXPECT_EQ(outcome.rounds, 8u);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.text, "fine");
}

TEST(RunToolTurn, DropsRefusedToolDeclarationsOnceAndRetries) {
  // A 422 or 400 while tools are declared is taken as a refusal of the declarations, and the same
  // call is made again with none.
  ScriptedSink plain({refusal(422, "tools unsupported"), answer("without tools")});
  const auto ok = turn(plain);
  EXPECT_FALSE(ok.error);
  EXPECT_TRUE(ok.tools_dropped);
  EXPECT_EQ(plain.drops, 1);
  EXPECT_EQ(plain.tools_offered, (std::vector<std::size_t>{14, 0}));
  EXPECT_EQ(ok.text, "without tools");

  // The model asks for tools although the retry declared none. Nothing is run, the turn ends with
  // an error and the text is kept as final.
  ScriptedSink still_asks({refusal(400, "bad"), asks("x", {"surfaces_list", "palette_list"})});
  const auto refused = turn(still_asks);
  EXPECT_EQ(refused.error,
            "the model asked to run surfaces_list, palette_list but this turn declared no tools, so nothing was run");
  EXPECT_TRUE(refused.tools_dropped);
  EXPECT_EQ(still_asks.texts, (std::vector<StoredText>{{"x", FINAL}}));
  EXPECT_TRUE(still_asks.results.empty());

  // The second refusal finds no declarations left to drop, so its message ends the turn without a
  // third model call.
  ScriptedSink twice({refusal(422, "first"), refusal(400, "second")});
  const auto failed = turn(twice);
  EXPECT_EQ(failed.error, "second");
  EXPECT_TRUE(failed.tools_dropped);
  EXPECT_EQ(twice.sent.size(), 2u);
}

TEST(RunToolTurn, DropsToolsInALaterRoundAndResendsEarlierRounds) {
  ScriptedSink sink({asks("A", {"surfaces_list"}), refusal(422, "no"), answer("B")});
  const auto outcome = turn(sink);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.tools_dropped);
  EXPECT_EQ(outcome.rounds, 1u);
  EXPECT_EQ(sink.tools_offered, (std::vector<std::size_t>{14, 14, 0}));
  // The question, the assistant message of round one and its result. The refused call added
  // nothing.
  EXPECT_EQ(sink.sent.at(2).size(), 3u);
}

TEST(RunToolTurn, OtherFailuresEndTheTurnWithTheirMessage) {
  // A retry needs both declared tools and a matching status: a 400 without tools, a 500, and an
  // error that carries no status all end the turn at once.
  const struct { Reply first; bool with_tools; std::string error; } cases[] = {
      {refusal(400, "bad request"), false, "bad request"},  // no tools to drop
      {refusal(500, "overloaded"), true, "overloaded"},
      {std::unexpected(ToolStreamError{.message = "provider 'p' is not configured"}), true,
       "provider 'p' is not configured"},
  };
  for (const auto& c : cases) {
    ScriptedSink sink({c.first});
    const auto outcome = turn(sink, c.with_tools);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_FALSE(outcome.tools_dropped);
    EXPECT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.drops, 0);
  }

  // A failure mid-turn keeps the earlier rounds' text and stores nothing of its own round.
  ScriptedSink mid({asks("A", {"surfaces_list"}), refusal(502, "gateway")});
  const auto outcome = turn(mid);
  EXPECT_EQ(outcome.error, "gateway");
  EXPECT_EQ(outcome.text, "A");
  EXPECT_EQ(outcome.rounds, 1u);
  EXPECT_EQ(mid.texts, (std::vector<StoredText>{{"A", TOOL_ROUND}}));
}

TEST(RunToolTurn, ACancelledCallEndsTheTurnKeepingItsPartialText) {
  // A reply cancelled before any text arrived leaves nothing to store, not even an empty stopped
  // text.
  ScriptedSink empty({answer("", StreamStop::Cancelled)});
  const auto none = turn(empty);
  EXPECT_TRUE(none.cancelled);
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(empty.texts.empty());

  // The cancelled reply already holds a tool call, which must not run.
  StreamOutcome partial{.text = "par", .tool_calls = {ToolCall{.id = "c", .name = "surfaces_list"}},
                        .stop = StreamStop::Cancelled};
  ScriptedSink some({asks("A", {"surfaces_list"}), partial});
  const auto cancelled = turn(some);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(cancelled.error);
  EXPECT_EQ(cancelled.text, "Apar");
  EXPECT_EQ(some.texts.back(), (StoredText{"par", AssistantTextKind::Stopped}));
  EXPECT_EQ(some.results.size(), 1u) << "calls of a cancelled round are not run";
}

// Stop pressed while a model streams only tool calls: the loop reads it before each call and
// before the next model call, so no further tool (an install, a removal) runs after it.
TEST(RunToolTurn, StopEndsATurnOfToolCallsBeforeTheNextCallOrRound) {
  // With a limit of 1, no result is stored when the reply ends, so "A" is kept as tool-round text.
  // The first call then stores one result and Stop holds before the second.
  const std::vector<std::string> three = {"surfaces_list", "palette_list", "session_surfaces"};
  const struct {
    std::size_t stop_after_results;
    std::size_t results;
    std::vector<StoredText> texts;
  } cases[] = {
      {0, 0, {{"A", AssistantTextKind::Stopped}}},  // already pressed when the reply ended: kept as stopped
      {1, 1, {{"A", TOOL_ROUND}}},                  // during the first call: the other two never run
      {3, 3, {{"A", TOOL_ROUND}}},                  // during the last call: no further model call
  };
  for (const auto& c : cases) {
    ScriptedSink sink({asks("A", three), answer("never asked")});
    sink.stop_after_results = c.stop_after_results;
    const auto outcome = turn(sink);
    EXPECT_TRUE(outcome.cancelled) << c.stop_after_results;
    // The error is dereferenced only if the check fails, and then it holds a value.
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.text, "A");
    EXPECT_EQ(sink.results.size(), c.results) << c.stop_after_results;
    EXPECT_EQ(sink.activities.size(), c.results) << c.stop_after_results;
    EXPECT_EQ(sink.texts, c.texts) << c.stop_after_results;
    // The second scripted reply stays unused: Stop also prevents the next model call.
    EXPECT_EQ(sink.sent.size(), 1u) << c.stop_after_results;
  }
}
