// The ready-made replies. Event bodies copy the field layout the real services send, extra
// fields included, so a parser that leans on a field it should not is caught.
#include "support/fake_provider_scripts.h"

#include <stdexcept>

namespace test_support::scripts {
namespace {

using nlohmann::json;

// Shared by the refusals and the model lists: the whole body is one write, framed by its length
// instead of streamed.
FakeReply json_reply(std::uint16_t status, std::string body, std::string content_type = "application/json") {
  return FakeReply{.status = status,
                   .headers = {{"Content-Type", std::move(content_type)}},
                   .framing = FakeFraming::ContentLength,
                   .body = {{.bytes = std::move(body)}}};
}

std::string ping(std::string_view line_end) { return anthropic_event("ping", json{{"type", "ping"}}, line_end); }

// The stop reason is null and output_tokens is 1 at this point; add_anthropic_end later sends the
// real stop reason and a count of 5 in message_delta.
json message_start() {
  return {{"type", "message_start"},
          {"message",
           {{"id", "msg_fake01"}, {"type", "message"}, {"role", "assistant"}, {"content", json::array()},
            {"model", "fake-model"}, {"stop_reason", nullptr}, {"stop_sequence", nullptr},
            {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}};
}

// The index is fixed at 0, so this block has to come before any other in the message. The stop
// event is always pushed last, and anthropic_error_midstream relies on that when it removes it.
// With no pieces the block still opens and closes.
void add_text_block(std::vector<std::string>& events, const std::vector<std::string>& pieces, std::string_view end) {
  events.push_back(anthropic_event(
      "content_block_start", {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}, end));
  for (const auto& piece : pieces)
    events.push_back(anthropic_event(
        "content_block_delta",
        {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", piece}}}}, end));
  events.push_back(anthropic_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}, end));
}

// The stop reason travels in message_delta, so that event must come before message_stop, which
// carries nothing but its type.
void add_anthropic_end(std::vector<std::string>& events, std::string_view stop_reason, const SseStyle& style) {
  if (style.pings) events.push_back(ping(style.line_end));
  events.push_back(anthropic_event(
      "message_delta",
      {{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}}, {"usage", {{"output_tokens", 5}}}},
      style.line_end));
  events.push_back(anthropic_event("message_stop", {{"type", "message_stop"}}, style.line_end));
}

std::vector<std::string> anthropic_opening(const SseStyle& style) {
  std::vector<std::string> events = {anthropic_event("message_start", message_start(), style.line_end)};
  if (style.pings) events.push_back(ping(style.line_end));
  return events;
}

// The finish chunk has an empty delta, and usage follows in a chunk of its own. [DONE] is not
// JSON, so it goes to sse_event as plain text.
void add_openai_end(std::vector<std::string>& events, std::string_view finish, std::string_view line_end) {
  events.push_back(sse_event(openai_chunk(json::object(), finish), std::nullopt, line_end));
  events.push_back(sse_event(openai_usage_chunk(), std::nullopt, line_end));
  events.push_back(sse_event("[DONE]", std::nullopt, line_end));
}

}  // namespace

std::string sse_event(std::string_view data, std::optional<std::string_view> event, std::string_view line_end) {
  std::string out;
  if (event) out += "event: " + std::string(*event) + std::string(line_end);
  std::size_t start = 0;
  // Each newline in data starts another data line: "a\nb" gives "data: a" and then "data: b". On
  // the last pass newline is npos, and substr clamps the huge count to what is left. Empty data
  // still gives one empty data line, and JSON from dump() stays on one line because its newlines
  // are escaped.
  while (true) {
    const auto newline = data.find('\n', start);
    out += "data: " + std::string(data.substr(start, newline - start)) + std::string(line_end);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  // The extra line end makes the blank line that closes the event; without it a parser would join
  // this event to the next.
  return out + std::string(line_end);
}

// The status is 200 whatever the events say, so an error placed among them reaches the client only
// through the body.
FakeReply sse_reply(std::vector<std::string> events, const SseStyle& style) {
  FakeReply reply{.status = 200,
                  .headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}},
                  .end = style.end};
  for (std::size_t i = 0; i < events.size(); ++i) {
    std::string bytes = std::move(events[i]);
    // The comment goes on before the byte order mark is added, so with both switched on the first
    // write starts with the mark, then the comment, then the event. The other order would leave
    // the mark in the middle of the stream.
    if (style.comments) bytes = ": keep-alive" + style.line_end + bytes;
    if (i == 0 && style.byte_order_mark) bytes = "\xEF\xBB\xBF" + bytes;
    // The first write has no pause; a delay before the reply starts belongs in head_delay.
    reply.body.push_back({.bytes = std::move(bytes), .pause_before = i == 0 ? std::chrono::milliseconds(0) : style.pause});
  }
  return reply;
}

// finish_reason stays null on each chunk except the finishing one. json::array keeps the single
// choice inside a list.
std::string openai_chunk(const json& delta, const json& finish_reason) {
  return json{{"id", "chatcmpl-fake01"},
              {"object", "chat.completion.chunk"},
              {"created", 1700000000},
              {"model", "fake-model"},
              {"system_fingerprint", "fp_fake"},
              {"choices", json::array({{{"index", 0}, {"delta", delta}, {"logprobs", nullptr}, {"finish_reason", finish_reason}}})}}
      .dump();
}

// The total must stay the sum of the other two counts, 12 + 5 = 17, if either of them is changed.
std::string openai_usage_chunk() {
  return json{{"id", "chatcmpl-fake01"},
              {"object", "chat.completion.chunk"},
              {"created", 1700000000},
              {"model", "fake-model"},
              {"choices", json::array()},
              {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}}}}
      .dump();
}

FakeReply openai_text(const std::vector<std::string>& pieces, std::string_view finish, const SseStyle& style) {
  // The role comes alone with empty content, so a reader must accept a first chunk that adds no
  // text.
  std::vector<std::string> events = {sse_event(openai_chunk({{"role", "assistant"}, {"content", ""}}), std::nullopt, style.line_end)};
  for (const auto& piece : pieces) events.push_back(sse_event(openai_chunk({{"content", piece}}), std::nullopt, style.line_end));
  add_openai_end(events, finish, style.line_end);
  return sse_reply(std::move(events), style);
}

FakeReply openai_tool_calls(const std::vector<StreamedCall>& calls, std::string_view text, const SseStyle& style) {
  const auto event = [&](const json& delta) { return sse_event(openai_chunk(delta), std::nullopt, style.line_end); };
  // Content is null when the reply holds only tool calls and an empty string when text follows in
  // the next chunk.
  std::vector<std::string> events = {event({{"role", "assistant"}, {"content", text.empty() ? json(nullptr) : json("")}})};
  if (!text.empty()) events.push_back(event({{"content", text}}));
  std::size_t rounds = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // rounds ends up as the longest piece list of all calls, which is how many passes the
    // interleaving loop needs.
    rounds = std::max(rounds, calls[i].argument_pieces.size());
    events.push_back(event({{"tool_calls", json::array({{{"index", i}, {"id", calls[i].id}, {"type", "function"},
                                                          {"function", {{"name", calls[i].name}, {"arguments", ""}}}}})}}));
  }
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // A call that has run out of pieces is skipped while the others go on. With two pieces for
      // call 0 and one for call 1, the order is call 0, call 1, call 0. These chunks carry only
      // the index, so a reader has to match them to the id and name sent in the opening chunk.
      if (round >= calls[i].argument_pieces.size()) continue;
      events.push_back(event(
          {{"tool_calls", json::array({{{"index", i}, {"function", {{"arguments", calls[i].argument_pieces[round]}}}}})}}));
    }
  }
  add_openai_end(events, "tool_calls", style.line_end);
  return sse_reply(std::move(events), style);
}

// The type goes on the "event:" line only; callers repeat it inside data, and the two must agree.
std::string anthropic_event(std::string_view type, const json& data, std::string_view line_end) {
  return sse_event(data.dump(), type, line_end);
}

FakeReply anthropic_text(const std::vector<std::string>& pieces, std::string_view stop_reason, const SseStyle& style) {
  auto events = anthropic_opening(style);
  add_text_block(events, pieces, style.line_end);
  add_anthropic_end(events, stop_reason, style);
  return sse_reply(std::move(events), style);
}

FakeReply anthropic_tool_use(const std::vector<StreamedCall>& calls, std::string_view text, const SseStyle& style) {
  auto events = anthropic_opening(style);
  // Block indexes run without gaps: text and two calls give 0, 1 and 2, while two calls alone give
  // 0 and 1.
  std::size_t index = 0;
  if (!text.empty()) {
    add_text_block(events, {std::string(text)}, style.line_end);
    index = 1;
  }
  for (const auto& call : calls) {
    events.push_back(anthropic_event(
        "content_block_start",
        {{"type", "content_block_start"}, {"index", index},
         {"content_block", {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", json::object()}}}},
        style.line_end));
    // Unlike the OpenAI form, one call's pieces are all sent and its block closed before the next
    // block opens.
    for (const auto& piece : call.argument_pieces)
      events.push_back(anthropic_event(
          "content_block_delta",
          {{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}},
          style.line_end));
    events.push_back(anthropic_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}, style.line_end));
    ++index;
  }
  add_anthropic_end(events, "tool_use", style);
  return sse_reply(std::move(events), style);
}

FakeReply anthropic_error_midstream(const std::vector<std::string>& pieces, std::string_view message,
                                    std::string_view error_type) {
  // The default style means no pings and "\n" line ends, which the literal below and the default
  // argument of the error event have to match.
  auto events = anthropic_opening({});
  add_text_block(events, pieces, "\n");
  events.pop_back();  // the block never closes: the error cuts in
  events.push_back(anthropic_event("error", {{"type", "error"}, {"error", {{"type", error_type}, {"message", message}}}}));
  // No message_delta or message_stop is added, so the error is the last event and no stop reason
  // is ever sent.
  return sse_reply(std::move(events));
}

FakeReply http_error(std::uint16_t status, std::string body, std::string content_type) {
  return json_reply(status, std::move(body), std::move(content_type));
}

std::string openai_error_body(std::string_view message, std::string_view type) {
  return json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}}.dump();
}

std::string anthropic_error_body(std::string_view message, std::string_view type) {
  return json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

std::string html_page(std::size_t length) {
  std::string page = "<!DOCTYPE html><html><head><title>404 Not Found</title></head><body><h1>Not Found</h1><p>";
  // The tail is kept apart so that the filler can be cut to size while the page still ends with
  // its closing tags.
  const std::string tail = "</p></body></html>";
  while (page.size() + tail.size() < length) page += "The requested page could not be found on this server. ";
  // For a length of 200, the 89-byte opening grows by two 54-byte sentences to 197, is cut to 182,
  // and the 18-byte tail brings it to 200.
  page.resize(length > tail.size() ? length - tail.size() : 0);
  page += tail;
  // This changes the size only when length is shorter than the tail: for 10 the page is just the
  // first ten bytes of the tail.
  page.resize(length);
  return page;
}

// The key passes through the JSON writer, so a quote or backslash in it appears escaped in the
// body.
FakeReply unauthorized_quoting_key(std::string_view key) {
  return http_error(401, openai_error_body("Incorrect API key provided: " + std::string(key) + ". Check the key and try again.",
                                           "invalid_request_error"));
}

FakeReply openai_models(const std::vector<std::string>& ids) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  json data = json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "fake"}});
  return json_reply(200, json{{"object", "list"}, {"data", data}}.dump());
}

FakeReply anthropic_models(const std::vector<std::pair<std::string, std::string>>& id_and_display_name) {
  json data = json::array();
  for (const auto& [id, name] : id_and_display_name)
    data.push_back({{"type", "model"}, {"id", id}, {"display_name", name}, {"created_at", "2025-01-01T00:00:00Z"}});
  json body = {{"data", data}, {"has_more", false}, {"first_id", nullptr}, {"last_id", nullptr}};
  // front() and back() must not be called on an empty array, so the two ids stay null when there
  // are no models.
  if (!data.empty()) {
    body["first_id"] = data.front()["id"];
    body["last_id"] = data.back()["id"];
  }
  return json_reply(200, body.dump());
}

// Each name fills both "name" and "model", so a reader may take either.
FakeReply named_models(const std::vector<std::string>& names) {
  json models = json::array();
  for (const auto& name : names) models.push_back({{"name", name}, {"model", name}, {"size", 1}});
  return json_reply(200, json{{"models", models}}.dump());
}

FakeReply split_inside(FakeReply reply, std::string_view marker, std::size_t offset, std::chrono::milliseconds pause) {
  for (std::size_t i = 0; i < reply.body.size(); ++i) {
    // Only the first write that holds the whole marker is split; a marker spread over two writes
    // is not found.
    const auto at = reply.body[i].bytes.find(marker);
    if (at == std::string::npos) continue;
    // The tail has to be copied out before the resize below drops it. With a two-byte character as
    // marker and offset 1, the first write ends on its lead byte and the second starts with its
    // continuation byte. The first half keeps its own pause_before. An offset that reaches past
    // the end of the write makes substr throw std::out_of_range.
    FakeWrite second{.bytes = reply.body[i].bytes.substr(at + offset), .pause_before = pause};
    reply.body[i].bytes.resize(at + offset);
    reply.body.insert(reply.body.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
    return reply;
  }
  // Throwing makes a mistyped marker fail the test, where returning the reply unsplit would let it
  // pass without testing the split.
  throw std::invalid_argument("split_inside: no write holds the marker");
}

// The wait is an hour, not endless, so the client's own timeout has to be shorter for a test to
// finish.
FakeReply silent() { return FakeReply{.head_delay = std::chrono::hours(1)}; }

}  // namespace test_support::scripts
