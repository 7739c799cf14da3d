// Ready-made replies for the fake provider, shaped like what the real services send: streamed
// chat in both dialects (text, interleaved tool calls, mid-stream errors), refusals whose bodies
// quote the key, and model lists. Byte-level variations come from SseStyle and split_inside.
#pragma once

#include "support/fake_provider.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support::scripts {

// How the events of a streamed reply are written.
struct SseStyle {
  std::string line_end = "\n";             // "\r\n" for CRLF line ends
  bool byte_order_mark = false;            // U+FEFF before the first line
  bool comments = false;                   // a ": keep-alive" comment line before each event
  bool pings = false;                      // Anthropic-style ping events between events
  std::chrono::milliseconds pause = {};    // before each write after the first
  FakeEnd end = FakeEnd::Clean;
};

// One server-sent event: optional "event:" line, one "data:" line per line of data, blank line.
std::string sse_event(std::string_view data, std::optional<std::string_view> event = std::nullopt,
                      std::string_view line_end = "\n");

// A 200 event-stream reply with one write per event.
FakeReply sse_reply(std::vector<std::string> events, const SseStyle& style = {});

// A tool call as the model streams it: its arguments arrive in these pieces.
struct StreamedCall {
  std::string id = {};
  std::string name = {};
  std::vector<std::string> argument_pieces = {};
};

// OpenAI-compatible chat completions.
std::string openai_chunk(const nlohmann::json& delta, const nlohmann::json& finish_reason = nullptr);
std::string openai_usage_chunk();  // choices empty, usage only, as sent after the finish
// Role chunk, one chunk per text piece, the finish chunk, the usage chunk, then [DONE].
FakeReply openai_text(const std::vector<std::string>& pieces, std::string_view finish = "stop",
                      const SseStyle& style = {});
// Optional text, then one opening chunk per call (id, name, no arguments), then the argument
// pieces interleaved by index (call 0 piece 0, call 1 piece 0, call 0 piece 1, ...), then the
// finish "tool_calls", the usage chunk and [DONE].
FakeReply openai_tool_calls(const std::vector<StreamedCall>& calls, std::string_view text = "",
                            const SseStyle& style = {});

// Anthropic-style messages.
std::string anthropic_event(std::string_view type, const nlohmann::json& data, std::string_view line_end = "\n");
// message_start, a text block with one text_delta per piece, message_delta with the stop
// reason, message_stop.
FakeReply anthropic_text(const std::vector<std::string>& pieces, std::string_view stop_reason = "end_turn",
                         const SseStyle& style = {});
// An optional text block at index 0, then one tool_use block per call (input {}, arguments as
// input_json_delta pieces), message_delta "tool_use", message_stop.
FakeReply anthropic_tool_use(const std::vector<StreamedCall>& calls, std::string_view text = "",
                             const SseStyle& style = {});
// Text pieces inside an unclosed block, then an "error" event carrying `message`; the stream ends.
FakeReply anthropic_error_midstream(const std::vector<std::string>& pieces, std::string_view message,
                                    std::string_view error_type = "overloaded_error");

// Refusals.
FakeReply http_error(std::uint16_t status, std::string body, std::string content_type = "application/json");
std::string openai_error_body(std::string_view message, std::string_view type = "invalid_request_error");
std::string anthropic_error_body(std::string_view message, std::string_view type = "authentication_error");
std::string html_page(std::size_t length);  // exactly `length` bytes of ASCII HTML
// 401 in the OpenAI-compatible form, quoting the key the way that service does.
FakeReply unauthorized_quoting_key(std::string_view key);

// Model lists: the "data" shape of both dialects, and the "models" shape of local servers.
FakeReply openai_models(const std::vector<std::string>& ids);
FakeReply anthropic_models(const std::vector<std::pair<std::string, std::string>>& id_and_display_name);
FakeReply named_models(const std::vector<std::string>& names);

// Splits the write holding `marker` into two writes, cut `offset` bytes into the marker,
// with `pause` between them (to split a UTF-8 character across reads, say).
FakeReply split_inside(FakeReply reply, std::string_view marker, std::size_t offset,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(20));

// A reply that never sends its head.
FakeReply silent();

}  // namespace test_support::scripts
