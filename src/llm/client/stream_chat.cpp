// The streaming chat call. Its loop, one event at a time:
//   open (build, send, head) --status >= 400--> Http error (at most 64 KiB of body read)
//   open or reading --stop check true--> Cancelled (transfer aborted, connection dropped at once)
//   reading --Text--> on_text --false--> Cancelled (connection dropped at once)
//   reading --Finish--> that stop (the rest of the stream is never read)
//   reading --end of stream--> Ended      reading --I/O or event error--> error
// Every return drops the response, which closes the connection without reading further.
#include "llm/client/stream_chat.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "llm/credentials/redact.h"
#include "llm/provider/events.h"
#include "llm/sse/sse_reader.h"
#include "llm/provider/tool_call_builder.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <variant>

namespace llm::client {
namespace {

namespace events = provider::events;

constexpr std::size_t MAX_ERROR_BODY_BYTES = 65536;

// The reader asks for bytes only once the events of the last read are all handed out, so that
// is where a batch of pieces ends; its buffer holds a whole network read, so a batch is one.
class ResponseSource final : public sse::ByteSource {
 public:
  ResponseSource(http::ResponseStream response, const OnBatchEnd& on_batch_end)
      : m_response(std::move(response)), m_on_batch_end(on_batch_end) {}
  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    if (m_on_batch_end) m_on_batch_end();
    return m_response.read(buffer);
  }

 private:
  http::ResponseStream m_response;
  const OnBatchEnd& m_on_batch_end;
};

StreamStop stop_of(events::FinishReason reason) {
  switch (reason) {
    case events::FinishReason::Stop: return StreamStop::Stop;
    case events::FinishReason::ToolCalls: return StreamStop::ToolCalls;
    case events::FinishReason::Length: return StreamStop::Length;
    case events::FinishReason::Other: return StreamStop::Other;
  }
  return StreamStop::Other;
}

LlmError redacted(LlmError error, std::string_view secret) {
  credentials::redact_secret(error.message, secret);
  return error;
}

Result<http::Request> http_request(provider::request::WireRequest wire) {
  http::Request request{.method = http::Method::Post, .url = std::move(wire.url), .headers = {}, .body = {}};
  for (auto& header : wire.headers) request.headers.emplace_back(std::move(header.name), std::move(header.value));
  try {
    request.body = wire.body.dump(2);
  } catch (const nlohmann::json::exception& error) {
    // Only text that is not UTF-8 gets here; sending it altered would change what the user wrote.
    return std::unexpected(LlmError::config(fmt::format("the request could not be written as JSON: {}", error.what())));
  }
  return request;
}

LlmError refusal(http::ResponseStream& response, std::string_view secret) {
  std::string body = response.read_up_to(MAX_ERROR_BODY_BYTES);
  // A body longer than the limit may end inside a character; that is our cut, not the provider's.
  if (body.size() == MAX_ERROR_BODY_BYTES) body.resize(core::util::without_cut_character(body));
  if (!core::util::is_valid_utf8(body)) body.clear();
  std::string message = error_text(body, response.status());
  credentials::redact_secret(message, secret);
  return LlmError::http(response.status(), std::move(message));
}

bool stopped(const http::StopCheck& stop) { return stop && stop(); }

StreamOutcome cancelled(std::string text) {
  return StreamOutcome{.text = std::move(text), .tool_calls = {}, .stop = StreamStop::Cancelled};
}

// The reply as its steps arrive: text goes to the caller, tool-call pieces to the builder.
class Reply {
 public:
  // The outcome once a step ends the reply (a finish, or the caller's text callback saying stop).
  std::optional<StreamOutcome> take(const std::vector<events::StreamStep>& steps, const OnText& on_text) {
    for (const auto& step : steps) {
      if (const auto* text = std::get_if<events::Text>(&step)) {
        m_outcome.text += text->text;
        if (!on_text(text->text)) return cancelled(std::move(m_outcome.text));
      } else if (const auto* finish = std::get_if<events::Finish>(&step)) {
        return end(stop_of(finish->reason));
      } else {
        m_builder.apply(step);
      }
    }
    return std::nullopt;
  }
  StreamOutcome end(StreamStop stop) {
    m_outcome.stop = stop;
    m_outcome.tool_calls = std::move(m_builder).finish();
    return std::move(m_outcome);
  }
  StreamOutcome cancel() { return cancelled(std::move(m_outcome.text)); }

 private:
  StreamOutcome m_outcome;
  provider::ToolCallBuilder m_builder;
};

// Reads events until a finish reason, a stop from the caller or the end of the stream; the stop
// is asked before each event.
Result<StreamOutcome> read_reply(sse::SseReader& reader, Dialect dialect, std::string_view secret, const OnText& on_text,
                                 const http::StopCheck& stop) {
  Reply reply;
  std::vector<events::StreamStep> steps;
  while (true) {
    if (stopped(stop)) return reply.cancel();
    auto event = reader.next_event_in_place();
    // An aborted transfer reads as a broken stream; the caller's stop is what it really was.
    if (!event && stopped(stop)) return reply.cancel();
    if (!event) return std::unexpected(LlmError::transport(fmt::format("the reply stream ended abnormally: {}", event.error())));
    if (*event == nullptr) break;
    if (auto parsed = events::parse_event(dialect, **event, steps); !parsed) {
      return std::unexpected(redacted(std::move(parsed).error(), secret));
    }
    if (auto ended = reply.take(steps, on_text)) return std::move(*ended);
  }
  return reply.end(StreamStop::Ended);
}

}  // namespace

Result<StreamOutcome> stream_chat(provider::ProviderConfig config, credentials::Credential credential, ChatRequest request,
                                  const OnText& on_text, const http::Limits& limits, const http::StopCheck& stop,
                                  const OnBatchEnd& on_batch_end) {
  auto wire = provider::request::build_request(config, credential, request);
  if (!wire) return core::util::propagate(wire);
  const std::string url = wire->url;
  auto http_request_value = http_request(std::move(*wire));
  if (!http_request_value) return core::util::propagate(http_request_value);

  if (stopped(stop)) return cancelled({});
  auto response = http::ResponseStream::open(*http_request_value, limits, stop);
  if (!response && stopped(stop)) return cancelled({});
  if (!response) return std::unexpected(LlmError::transport(fmt::format("could not reach {}: {}", core::util::masked_address(url), response.error())));
  const std::string& secret = credential.secret();
  if (response->status() >= 400) return std::unexpected(refusal(*response, secret));

  sse::SseReader reader(std::make_unique<ResponseSource>(std::move(*response), on_batch_end), http::RECEIVE_BYTES);
  auto reply = read_reply(reader, config.dialect, secret, on_text, stop);
  if (on_batch_end) on_batch_end();
  return reply;
}

}  // namespace llm::client
