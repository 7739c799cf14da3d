/*
 * Runs stream_chat over real HTTP against a fake provider that plays scripted replies, in both
 * dialects. Most tests go through call(), which scripts one reply, makes one model call and
 * returns the pieces the callback saw beside the final result. The two are checked separately
 * because pieces already delivered stay with the caller even when the call then fails. The tests
 * cover the request sent, text and tool calls, the ways a stream can stop, and the kinds of error.
 * A reply must be scripted before the call that needs it, and each case starts its own fake so
 * that requests and connections count from zero.
 */
#include "llm/client/stream_chat.h"

#include "support/api_key.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace scripts = test_support::scripts;
using namespace std::chrono_literals;
using llm::Dialect;
using llm::LlmError;
using llm::tools::ToolCall;
using llm::client::StreamStop;
using test_support::FakeEnd;
using test_support::FakeProvider;
using test_support::FakeReply;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Sent as the API key and also quoted back by some scripted errors, which is how the redaction
// tests can tell that it was removed.
constexpr const char* KEY = "sk-test-0123456789";

// The part each dialect adds to the base address. The fake is scripted under this path, so it has
// to match what stream_chat requests.
const char* path_of(Dialect dialect) {
  return dialect == Dialect::Anthropic ? "/v1/messages" : "/chat/completions";
}

llm::provider::ProviderConfig config_for(const FakeProvider& fake, Dialect dialect) {
  return {.base_url = fake.base_url(), .model = "fake-model", .dialect = dialect};
}

using test_support::api_key;

llm::ChatRequest hello() {
  return {.messages = {{.role = llm::ChatRole::User, .content = "hi"}}, .tools = {}, .system = {}, .max_tokens = {}};
}

// A conversation with one model call: the pieces the callback saw and the call's result.
struct Call {
  std::vector<std::string> pieces;
  // Starts as an error so that a Call can be built before there is an outcome to put in it.
  llm::Result<llm::client::StreamOutcome> result = std::unexpected(LlmError{});
};

// Scripts the reply, then makes the call. The callback returns false once stop_after pieces are
// in: with 1, the first piece is stored, 1 < 1 is false, and the call is cancelled. The default,
// SIZE_MAX, is never reached.
Call call(FakeProvider& fake, Dialect dialect, FakeReply reply, std::size_t stop_after = SIZE_MAX,
          llm::http::Limits limits = {}) {
  fake.on("POST", path_of(dialect), std::move(reply));
  Call out;
  out.result = llm::client::stream_chat(config_for(fake, dialect), api_key(KEY), hello(),
                                        [&](std::string_view piece) {
                                          // Stored as an own string, since the view need not
                                          // outlive the callback.
                                          out.pieces.emplace_back(piece);
                                          return out.pieces.size() < stop_after;
                                        },
                                        limits);
  return out;
}

TEST(StreamChat, StreamsTextInBothDialectsWhateverTheByteLayout) {
  // Everything an event stream may legally contain that a simple parser trips over: CRLF line
  // ends, a byte order mark, comment lines and pings, sent with pauses so that the text arrives in
  // several reads.
  const scripts::SseStyle awkward{.line_end = "\r\n", .byte_order_mark = true, .comments = true, .pings = true,
                                  .pause = 5ms};
  const std::vector<std::string> pieces = {"Grüße, ", "that costs €5", "."};
  // "€" takes three bytes in UTF-8, so a split at 1 or 2 falls inside the character. The pieces
  // must still come out whole and equal to the plain case.
  const struct { const char* name; Dialect dialect; FakeReply reply; } cases[] = {
      {"openai plain", Dialect::OpenAiCompatible, scripts::openai_text(pieces)},
      {"openai awkward", Dialect::OpenAiCompatible, scripts::split_inside(scripts::openai_text(pieces, "stop", awkward), "€", 1)},
      {"anthropic plain", Dialect::Anthropic, scripts::anthropic_text(pieces)},
      {"anthropic awkward", Dialect::Anthropic, scripts::split_inside(scripts::anthropic_text(pieces, "end_turn", awkward), "€", 2)},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const Call result = call(fake, c.dialect, c.reply);
    ASSERT_TRUE(result.result) << c.name << ": " << result.result.error().text();
    EXPECT_EQ(result.pieces, pieces) << c.name;
    EXPECT_EQ(result.result->text, "Grüße, that costs €5.") << c.name;
    EXPECT_EQ(result.result->stop, StreamStop::Stop) << c.name;
    EXPECT_TRUE(result.result->tool_calls.empty()) << c.name;
  }
}

TEST(StreamChat, SendsTheBuiltRequestWithItsHeadersInOrderAndAPrettyBody) {
  const struct { Dialect dialect; std::vector<std::string> headers; } cases[] = {
      {Dialect::OpenAiCompatible, {"Authorization", "Content-Type", "Accept"}},
      {Dialect::Anthropic, {"x-api-key", "anthropic-version", "Content-Type", "Accept"}},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const FakeReply reply = c.dialect == Dialect::Anthropic ? scripts::anthropic_text({"ok"}) : scripts::openai_text({"ok"});
    ASSERT_TRUE(call(fake, c.dialect, reply).result);
    const auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, path_of(c.dialect));
    std::vector<std::string> names;
    for (const auto& name : sent.header_names()) {
      // Keeps only the headers under test, in the order sent, so others the HTTP library adds do
      // not matter. The name must match in upper and lower case too.
      if (std::ranges::find(c.headers, name) != c.headers.end()) names.push_back(name);
    }
    EXPECT_EQ(names, c.headers);
    const auto body = sent.json_body();
    ASSERT_FALSE(body.is_discarded()) << sent.body;
    // Parsing the body and dumping it again with an indent of 2 must give the same bytes, which
    // pins the layout without spelling out the whole request.
    EXPECT_EQ(sent.body, body.dump(2));
    EXPECT_EQ(body["model"], "fake-model");
    EXPECT_EQ(body["stream"], true);
  }
}

TEST(StreamChat, AssemblesToolCallsInIndexOrder) {
  // The argument pieces break inside a key and between key and value, so none is JSON by itself.
  // They have to be joined as text per call: the first three give {"filter": "notes"}.
  const std::vector<scripts::StreamedCall> calls = {
      {.id = "call_a", .name = "surface_list", .argument_pieces = {"{\"fil", "ter\": ", "\"notes\"}"}},
      {.id = "call_b", .name = "palette_show", .argument_pieces = {"{\"id\"", ": \"dusk\"}"}},
  };
  const std::vector<ToolCall> expected = {{.id = "call_a", .name = "surface_list", .arguments = "{\"filter\": \"notes\"}"},
                                          {.id = "call_b", .name = "palette_show", .arguments = "{\"id\": \"dusk\"}"}};
  const struct { const char* name; Dialect dialect; FakeReply reply; } cases[] = {
      {"openai, pieces interleaved", Dialect::OpenAiCompatible, scripts::openai_tool_calls(calls, "Let me look.")},
      {"anthropic, one block per call", Dialect::Anthropic, scripts::anthropic_tool_use(calls, "Let me look.")},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const Call result = call(fake, c.dialect, c.reply);
    ASSERT_TRUE(result.result) << c.name << ": " << result.result.error().text();
    // The text before the tool calls is the only thing the callback sees; argument pieces must not
    // reach it.
    EXPECT_THAT(result.pieces, ElementsAre("Let me look.")) << c.name;
    EXPECT_EQ(result.result->tool_calls, expected) << c.name;
    EXPECT_EQ(result.result->stop, StreamStop::ToolCalls) << c.name;
  }
}

TEST(StreamChat, MapsEachFinishReasonToItsStop) {
  // The dialects use different words for one stop: length and max_tokens both mean Length. A
  // stop_sequence counts as a normal Stop, while content_filter has no stop of its own and becomes
  // Other.
  const struct { Dialect dialect; const char* reason; StreamStop stop; } cases[] = {
      {Dialect::OpenAiCompatible, "length", StreamStop::Length},
      {Dialect::OpenAiCompatible, "content_filter", StreamStop::Other},
      {Dialect::Anthropic, "max_tokens", StreamStop::Length},
      {Dialect::Anthropic, "stop_sequence", StreamStop::Stop},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const FakeReply reply = c.dialect == Dialect::Anthropic ? scripts::anthropic_text({"a"}, c.reason)
                                                            : scripts::openai_text({"a"}, c.reason);
    const Call result = call(fake, c.dialect, reply);
    ASSERT_TRUE(result.result) << c.reason;
    EXPECT_EQ(result.result->stop, c.stop) << c.reason;
  }
}

// The server hangs after the finish: the call can only return if it stopped reading there.
TEST(StreamChat, StopsReadingAtTheFinishAndClosesTheConnection) {
  for (const Dialect dialect : {Dialect::OpenAiCompatible, Dialect::Anthropic}) {
    FakeProvider fake;
    const scripts::SseStyle hangs{.end = FakeEnd::Hang};
    const FakeReply reply = dialect == Dialect::Anthropic ? scripts::anthropic_text({"done"}, "end_turn", hangs)
                                                          : scripts::openai_text({"done"}, "stop", hangs);
    const Call result = call(fake, dialect, reply);
    ASSERT_TRUE(result.result) << result.result.error().text();
    EXPECT_EQ(result.result->text, "done");
    // Wait for the close first, then look at the exchange. An unfinished reply shows that the
    // client left while the server was still holding the stream open.
    EXPECT_TRUE(fake.wait_client_closed(0));
    EXPECT_FALSE(fake.exchanges().at(0).reply_finished);
  }
}

TEST(StreamChat, DeliversTextThatArrivesTogetherWithTheFinish) {
  FakeProvider fake;
  // One event carries both the text and the finish reason, so the text must be handed over before
  // the finish ends the reading.
  const std::string chunk = scripts::openai_chunk({{"content", "all at once"}}, "stop");
  const Call result = call(fake, Dialect::OpenAiCompatible, scripts::sse_reply({scripts::sse_event(chunk)}));
  ASSERT_TRUE(result.result) << result.result.error().text();
  EXPECT_THAT(result.pieces, ElementsAre("all at once"));
  EXPECT_EQ(result.result->stop, StreamStop::Stop);
}

TEST(StreamChat, AStreamThatEndsWithoutAFinishKeepsWhatArrived) {
  FakeProvider fake;
  const FakeReply reply = scripts::sse_reply({
      scripts::sse_event(scripts::openai_chunk({{"content", "partial"}})),
      scripts::sse_event(scripts::openai_chunk(
          {{"tool_calls", {{{"index", 0}, {"id", "call_x"}, {"function", {{"name", "surface_list"}, {"arguments", "{}"}}}}}}})),
  });
  const Call result = call(fake, Dialect::OpenAiCompatible, reply);
  ASSERT_TRUE(result.result) << result.result.error().text();
  EXPECT_EQ(result.result->text, "partial");
  EXPECT_EQ(result.result->tool_calls, (std::vector<ToolCall>{{.id = "call_x", .name = "surface_list", .arguments = "{}"}}));
  // Ended, not Stop, tells the caller that no finish reason came. The text and the tool call are
  // kept all the same, unlike after a cancel.
  EXPECT_EQ(result.result->stop, StreamStop::Ended);
}

TEST(StreamChat, ABodyThatIsNotAnEventStreamEndsWithNoText) {
  FakeProvider fake;
  // Despite the helper's name this is a 200, so it is not treated as a refusal. The HTML holds no
  // data line, hence no event, and the body simply runs out.
  const Call result = call(fake, Dialect::OpenAiCompatible, scripts::http_error(200, "<html>hello</html>", "text/html"));
  ASSERT_TRUE(result.result) << result.result.error().text();
  EXPECT_TRUE(result.pieces.empty());
  EXPECT_EQ(result.result->stop, StreamStop::Ended);
}

TEST(StreamChat, ACancelKeepsThatPieceDropsToolCallsAndClosesTheConnection) {
  FakeProvider fake;
  // The tool call arrives complete before the first text, so its absence from the outcome is due
  // to the cancel and not to missing data. The pause sends the events apart, and the hang leaves
  // the cancel as the only way out.
  const FakeReply reply = scripts::sse_reply(
      {scripts::sse_event(scripts::openai_chunk(
           {{"tool_calls", {{{"index", 0}, {"id", "call_x"}, {"function", {{"name", "surface_list"}, {"arguments", "{}"}}}}}}})),
       scripts::sse_event(scripts::openai_chunk({{"content", "first"}})),
       scripts::sse_event(scripts::openai_chunk({{"content", "second"}}))},
      {.pause = 50ms, .end = FakeEnd::Hang});
  // A limit of 1 makes the callback refuse to go on at "first", which is still kept in the text.
  const Call result = call(fake, Dialect::OpenAiCompatible, reply, 1);
  ASSERT_TRUE(result.result) << result.result.error().text();
  EXPECT_EQ(*result.result, (llm::client::StreamOutcome{.text = "first", .tool_calls = {}, .stop = StreamStop::Cancelled}));
  EXPECT_TRUE(fake.wait_client_closed(0));
  EXPECT_FALSE(fake.exchanges().at(0).reply_finished);
}

// The events of one read are parsed together, yet the stop is asked before each of them: a stop
// raised by the first piece keeps the pieces behind it, arrived in the same read, from the caller.
TEST(StreamChat, AStopRaisedMidReadEndsTheCallBeforeTheNextEvent) {
  FakeProvider fake;
  fake.on("POST", path_of(Dialect::OpenAiCompatible),
          scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "first"}})),
                              scripts::sse_event(scripts::openai_chunk({{"content", "second"}})),
                              scripts::sse_event(scripts::openai_chunk({{"content", "third"}}))}));
  std::vector<std::string> pieces;
  auto result = llm::client::stream_chat(
      config_for(fake, Dialect::OpenAiCompatible), api_key(KEY), hello(),
      [&](std::string_view piece) {
        pieces.emplace_back(piece);
        // The callback never asks to stop, so the call can be ended only by the separate stop
        // check passed last, which turns true as soon as a piece is stored.
        return true;
      },
      {}, [&] { return !pieces.empty(); });
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, (llm::client::StreamOutcome{.text = "first", .tool_calls = {}, .stop = StreamStop::Cancelled}));
  EXPECT_THAT(pieces, ElementsAre("first"));
}

// Stop pressed while the provider sends nothing: before the head (its limit is two minutes)
// and after a first piece. The stop check becomes true only once the request is in and the
// transfer has stalled, so only the transfer's own check can end the wait.
TEST(StreamChat, AStopEndsAStalledCallAsCancelledKeepingWhatArrived) {
  const FakeReply stalled_after_text = scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "first"}}))},
                                                          {.end = FakeEnd::Hang});
  // The silent provider never sends a head, so the text is empty; the other hangs after "first",
  // which has to survive. Both count as a cancelled success, not as a transport error.
  const struct { FakeReply reply; std::string text; } cases[] = {{scripts::silent(), ""}, {stalled_after_text, "first"}};
  for (const auto& c : cases) {
    FakeProvider fake;
    fake.on("POST", path_of(Dialect::OpenAiCompatible), c.reply);
    // Taken before the call, so the 300 ms also cover connecting and the first piece; the stop
    // check must not turn true before that piece is in.
    const auto started = std::chrono::steady_clock::now();
    auto result = llm::client::stream_chat(
        config_for(fake, Dialect::OpenAiCompatible), api_key(KEY), hello(), [](std::string_view) { return true; }, {},
        [&] { return !fake.requests().empty() && std::chrono::steady_clock::now() - started > 300ms; });
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, (llm::client::StreamOutcome{.text = c.text, .tool_calls = {}, .stop = StreamStop::Cancelled}));
    EXPECT_TRUE(fake.wait_client_closed(0));
  }
}

TEST(StreamChat, RefusalsCarryTheProvidersMessageWithTheKeyRedacted) {
  const std::string page = scripts::html_page(2000);
  // 65536 bytes end inside the 32768th "é", our own read limit's cut.
  std::string cut_inside = "a";
  // One byte plus 40000 times two is 80001 bytes, well past the 65536 that are read.
  for (int i = 0; i < 40000; ++i) cut_inside += "é";
  // A message is cut at 500 characters, not bytes: in the last case "a" and 499 two-byte "é" make
  // 999 bytes. A blank message falls back to the raw body, and a body that is empty or not UTF-8
  // to a fixed sentence. The one cut by the read limit must not count as invalid UTF-8 just
  // because its last character is halved.
  const struct { const char* name; FakeReply reply; std::uint16_t status; std::string message; } cases[] = {
      {"401 quoting the key", scripts::unauthorized_quoting_key(KEY), 401,
       "Incorrect API key provided: [redacted]. Check the key and try again."},
      {"429 anthropic body", scripts::http_error(429, scripts::anthropic_error_body("Number of requests exceeded " + std::string(KEY), "rate_limit_error")),
       429, "Number of requests exceeded [redacted]"},
      {"500 empty", scripts::http_error(500, ""), 500, "the provider answered HTTP 500 with no explanation"},
      {"404 long page", scripts::http_error(404, page, "text/html"), 404, page.substr(0, 500)},
      {"top-level message", scripts::http_error(400, R"({"message":"bad model"})"), 400, "bad model"},
      {"blank message", scripts::http_error(400, R"({"error":{"message":"  "}})"), 400, R"({"error":{"message":"  "}})"},
      {"not UTF-8", scripts::http_error(502, "\xff\xfe broken"), 502, "the provider answered HTTP 502 with no explanation"},
      {"cut by the read limit", scripts::http_error(503, cut_inside, "text/plain"), 503, cut_inside.substr(0, 999)},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const Call result = call(fake, Dialect::OpenAiCompatible, c.reply);
    ASSERT_FALSE(result.result) << c.name;
    // Compares the whole error, so the kind and the status are checked along with the message.
    EXPECT_EQ(result.result.error(), LlmError::http(c.status, c.message)) << c.name;
  }
}

TEST(StreamChat, RefusalTextIsThePrefixedDisplayText) {
  FakeProvider fake;
  const Call result = call(fake, Dialect::Anthropic, scripts::http_error(401, scripts::anthropic_error_body("invalid x-api-key")));
  ASSERT_FALSE(result.result);
  // text() adds the prefix and the status for display; the message field, compared in the test
  // above, holds the provider's words alone.
  EXPECT_EQ(result.result.error().text(), "the provider refused the request (HTTP 401): invalid x-api-key");
}

TEST(StreamChat, ErrorsInsideTheStreamAreProviderErrorsWithTheKeyRedacted) {
  const std::string quoting = "overloaded for key " + std::string(KEY);
  // The HTTP status was already a success when these errors arrive, so they are Provider errors
  // without a status. The key has to be redacted on this path too, not just in refusals.
  const struct { const char* name; Dialect dialect; FakeReply reply; std::string message; } cases[] = {
      {"anthropic error event", Dialect::Anthropic, scripts::anthropic_error_midstream({"so far"}, quoting),
       "overloaded for key [redacted]"},
      {"openai error chunk", Dialect::OpenAiCompatible,
       scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "so far"}})),
                           scripts::sse_event(nlohmann::json{{"error", {{"message", quoting}}}}.dump())}),
       "overloaded for key [redacted]"},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const Call result = call(fake, c.dialect, c.reply);
    ASSERT_FALSE(result.result) << c.name;
    EXPECT_EQ(result.result.error(), LlmError::provider(c.message)) << c.name;
    // The piece delivered before the error is not taken back, although the result holds no text.
    EXPECT_THAT(result.pieces, ElementsAre("so far")) << c.name;
  }
}

TEST(StreamChat, AnEventThatIsNotJsonIsAProviderError) {
  FakeProvider fake;
  const Call result = call(fake, Dialect::OpenAiCompatible, scripts::sse_reply({scripts::sse_event("{not json")}));
  ASSERT_FALSE(result.result);
  EXPECT_EQ(result.result.error().kind, LlmError::Kind::Provider);
  // Only the start is compared; what follows the colon is left open.
  EXPECT_THAT(result.result.error().message, StartsWith("provider sent a stream event that is not JSON: "));
}

TEST(StreamChat, AStreamThatBreaksOffOrIsNotUtf8FailsAsTransport) {
  // In each case a good piece comes first, so the failure happens during the stream and not while
  // connecting. The bytes 0xFF and 0xFE never occur in UTF-8, and such a stream is reported like a
  // broken connection, not as a bad event.
  const struct { const char* name; FakeReply reply; } cases[] = {
      {"closed mid-stream", scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "so far"}}))},
                                               {.end = FakeEnd::Abrupt})},
      {"reset mid-stream", scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "so far"}}))},
                                              {.end = FakeEnd::Reset})},
      {"not UTF-8", scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"content", "so far"}})),
                                        "data: \xff\xfe\n\n"})},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    const Call result = call(fake, Dialect::OpenAiCompatible, c.reply);
    ASSERT_FALSE(result.result) << c.name;
    EXPECT_EQ(result.result.error().kind, LlmError::Kind::Transport) << c.name;
    EXPECT_THAT(result.result.error().message, StartsWith("the reply stream ended abnormally: ")) << c.name;
    EXPECT_THAT(result.pieces, ElementsAre("so far")) << c.name;
  }
}

TEST(StreamChat, AnUnreachableProviderOrAMissingHeadFailsAsTransport) {
  FakeProvider fake;
  // The fake accepts the connection and then stays silent, so the 200 ms head limit is the one
  // that runs out, and the message quotes it. SIZE_MAX is passed only to reach the limits
  // parameter.
  const Call slow = call(fake, Dialect::OpenAiCompatible, scripts::silent(), SIZE_MAX, {.connect = 2s, .response_head = 200ms});
  ASSERT_FALSE(slow.result);
  EXPECT_EQ(slow.result.error(),
            LlmError::transport("could not reach " + fake.base_url() +
                                "/chat/completions: no response head arrived within 200 ms of sending the request"));

  std::string url;
  {
    // The fake is gone at the end of this block, leaving an address where it no longer listens.
    // The address is copied out first.
    FakeProvider gone;
    url = gone.base_url();
  }
  // A password in the address stays out of the message, which the thread may store.
  const std::string with_password = std::string(url).replace(url.find("://"), 3, "://me:hunter2@");
  auto refused = llm::client::stream_chat({.base_url = with_password, .model = "m", .dialect = Dialect::Anthropic}, api_key(KEY),
                                          hello(), [](std::string_view) { return true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LlmError::Kind::Transport);
  // The user name stays and only the password becomes ***. The comparison ends at the colon, as
  // the reason after it comes from the failed connection.
  EXPECT_THAT(refused.error().message,
              StartsWith("could not reach " + std::string(url).replace(url.find("://"), 3, "://me:***@") + "/v1/messages: "));
}

TEST(StreamChat, ARequestThatCannotBeBuiltIsNeverSent) {
  FakeProvider fake;
  // A model of one space counts as not set. The address is that of a running fake, so a request
  // sent by mistake would show up in the last check.
  auto result = llm::client::stream_chat({.base_url = fake.base_url(), .model = " ", .dialect = Dialect::OpenAiCompatible},
                                         api_key(KEY), hello(), [](std::string_view) { return true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), LlmError::config("no model is set for this provider"));
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
