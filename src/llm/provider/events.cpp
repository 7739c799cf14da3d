// Event parsing for both dialects. Parts of an event that do not fit (missing keys, wrong
// types) are skipped rather than refused: providers differ in what they leave out.
//
// The dialect rules are written once, over a view of a JSON value. Events are read with
// simdjson's validating DOM (SimdView); when it refuses or declines an event, or the rules need
// what only a full value gives (an error object, a tool's first input), the event is read
// again with nlohmann (FullView). Both views answer every question alike.
#include "llm/provider/events.h"

#include "core/json/parse.h"
#include "core/util/text.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cmath>
#include <cstring>

namespace llm::provider::events {

namespace {

using nlohmann::json;
using Steps = std::vector<StreamStep>;

class FullView {
 public:
  explicit FullView(const json& value) : m_value(&value) {}

  std::optional<FullView> member(std::string_view key) const {
    if (!m_value->is_object()) return std::nullopt;
    auto found = m_value->find(key);
    if (found == m_value->end()) return std::nullopt;
    return FullView(*found);
  }
  std::optional<std::string> string() const {
    if (!m_value->is_string()) return std::nullopt;
    return m_value->get<std::string>();
  }
  std::optional<std::string_view> string_view(std::string&) const {
    if (!m_value->is_string()) return std::nullopt;
    return std::string_view(m_value->get_ref<const std::string&>());
  }
  std::optional<std::uint64_t> non_negative() const {
    if (m_value->is_number_unsigned()) return m_value->get<std::uint64_t>();
    if (m_value->is_number_integer() && m_value->get<std::int64_t>() >= 0) return m_value->get<std::uint64_t>();
    return std::nullopt;
  }
  bool is_null() const { return m_value->is_null(); }
  bool is_array() const { return m_value->is_array(); }
  bool is_empty_object() const { return m_value->is_object() && m_value->empty(); }
  template <class F>
  void each(F&& visit) const {
    for (std::uint64_t position = 0; position < m_value->size(); ++position) visit(FullView((*m_value)[position]), position);
  }
  std::optional<FullView> front() const {
    if (!m_value->is_array() || m_value->empty()) return std::nullopt;
    return FullView(m_value->front());
  }
  std::optional<std::string> compact() const { return m_value->dump(-1, ' ', false, json::error_handler_t::replace); }
  std::optional<std::string> error_text() const { return error_message(*m_value); }

 private:
  const json* m_value;
};

// A view over simdjson's validated DOM. It answers as FullView does or declines: "-0" reads as
// a float here but as the integer 0 in nlohmann, so a zero of negative sign is left to the full
// reader, and so are the questions only a full value answers (writing it out, error objects).
class SimdView {
 public:
  SimdView(simdjson::dom::element value, bool& declined) : m_value(value), m_declined(&declined) {}

  // The last member of that name, the one nlohmann keeps.
  std::optional<SimdView> member(std::string_view key) const {
    simdjson::dom::object object;
    if (m_value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
    std::optional<SimdView> found;
    for (auto field : object) {
      if (field.key == key) found = SimdView(field.value, *m_declined);
    }
    return found;
  }
  std::optional<std::string> string() const {
    std::string_view text;
    if (m_value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return std::string(text);
  }
  std::optional<std::string_view> string_view(std::string&) const {
    std::string_view text;
    if (m_value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
  }
  std::optional<std::uint64_t> non_negative() const {
    if (std::uint64_t value = 0; m_value.get_uint64().get(value) == simdjson::SUCCESS) return value;
    if (double value = 0; m_value.get_double().get(value) == simdjson::SUCCESS && value == 0 && std::signbit(value)) {
      *m_declined = true;
    }
    return std::nullopt;
  }
  bool is_null() const { return m_value.is_null(); }
  bool is_array() const { return m_value.is_array(); }
  bool is_empty_object() const {
    simdjson::dom::object object;
    return m_value.get_object().get(object) == simdjson::SUCCESS && object.size() == 0;
  }
  template <class F>
  void each(F&& visit) const {
    simdjson::dom::array array;
    if (m_value.get_array().get(array) != simdjson::SUCCESS) return;
    std::uint64_t position = 0;
    for (simdjson::dom::element item : array) visit(SimdView(item, *m_declined), position++);
  }
  std::optional<SimdView> front() const {
    simdjson::dom::array array;
    if (m_value.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
    for (simdjson::dom::element item : array) return SimdView(item, *m_declined);
    return std::nullopt;
  }
  std::optional<std::string> compact() const { return std::nullopt; }
  std::optional<std::string> error_text() const { return std::nullopt; }

 private:
  simdjson::dom::element m_value;
  bool* m_declined;
};

// One parser per thread, so its buffers are reused from event to event; the event is copied into
// a padded buffer because simdjson reads a little past the end of its input.
struct SimdReader {
  SimdReader() { m_ready = m_parser.allocate(64 * 1024, core::json::MAX_DEPTH) == simdjson::SUCCESS; }

  std::optional<simdjson::dom::element> read(std::string_view data) {
    if (!m_ready) return std::nullopt;
    m_buffer.resize(data.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(m_buffer.data(), data.data(), data.size());
    simdjson::dom::element root;
    if (m_parser.parse(m_buffer.data(), data.size(), /*realloc_if_needed=*/false).get(root) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    return root;
  }

  simdjson::dom::parser m_parser;
  std::string m_buffer;
  bool m_ready = false;
};

// A view's step results; none means the view could not answer and the full reader must.
using Outcome = std::optional<Result<Steps>>;

template <class V>
std::string string_or_empty(const std::optional<V>& value) {
  if (!value) return {};
  return value->string().value_or(std::string());
}

template <class V>
std::string member_string(const V& object, std::string_view key) {
  return string_or_empty(object.member(key));
}

template <class V>
void openai_tool_calls(const V& calls, Steps& steps) {
  calls.each([&](const V& call, std::uint64_t position) {
    // Some servers leave "index" out of single calls; the position in the array stands in for it.
    auto index_value = call.member("index");
    const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(position);
    auto function = call.member("function");
    ToolCallDelta delta{.id = member_string(call, "id"),
                        .name = function ? member_string(*function, "name") : std::string(),
                        .arguments = function ? member_string(*function, "arguments") : std::string(),
                        .index = index};
    if (!delta.id.empty() || !delta.name.empty()) {
      steps.emplace_back(std::move(delta));
    } else if (!delta.arguments.empty()) {
      steps.emplace_back(ArgumentFragment{.index = index, .text = std::move(delta.arguments)});
    }
  });
}

template <class V>
Outcome openai_event(const V& chunk) {
  // Some servers send "error": null in every chunk; only a value there reports an error.
  if (auto error = chunk.member("error"); error && !error->is_null()) {
    auto text = error->error_text();
    if (!text) return std::nullopt;
    return Result<Steps>(std::unexpected(LlmError::provider(std::move(*text))));
  }
  Steps steps;
  auto choices = chunk.member("choices");
  auto choice = choices ? choices->front() : std::nullopt;
  if (!choice) return Result<Steps>(std::move(steps));
  if (auto delta = choice->member("delta")) {
    if (std::string content = member_string(*delta, "content"); !content.empty()) {
      steps.emplace_back(Text{.text = std::move(content)});
    }
    if (auto calls = delta->member("tool_calls"); calls && calls->is_array()) openai_tool_calls(*calls, steps);
  }
  if (auto reason = choice->member("finish_reason")) {
    if (auto text = reason->string()) steps.emplace_back(Finish{.reason = parse_finish_reason(*text)});
  }
  return Result<Steps>(std::move(steps));
}

template <class V>
Outcome anthropic_block_start(const V& object, std::uint64_t index) {
  Steps steps;
  auto block = object.member("content_block");
  if (!block) return Result<Steps>(std::move(steps));
  if (member_string(*block, "type") == "tool_use") {
    std::string arguments;
    if (auto input = block->member("input"); input && !input->is_empty_object()) {
      auto written = input->compact();
      if (!written) return std::nullopt;
      arguments = std::move(*written);
    }
    steps.emplace_back(ToolCallDelta{.id = member_string(*block, "id"),
                                     .name = member_string(*block, "name"),
                                     .arguments = std::move(arguments),
                                     .index = index});
  } else if (std::string text = member_string(*block, "text"); !text.empty()) {
    steps.emplace_back(Text{.text = std::move(text)});
  }
  return Result<Steps>(std::move(steps));
}

template <class V>
Steps anthropic_block_delta(const V& object, std::uint64_t index) {
  Steps steps;
  auto delta = object.member("delta");
  if (!delta) return steps;
  if (std::string text = member_string(*delta, "text"); !text.empty()) {
    steps.emplace_back(Text{.text = std::move(text)});
  } else if (std::string part = member_string(*delta, "partial_json"); !part.empty()) {
    steps.emplace_back(ArgumentFragment{.index = index, .text = std::move(part)});
  }
  return steps;
}

template <class V>
Outcome anthropic_event(const V& object, const std::optional<std::string>& name) {
  std::string scratch;
  std::string_view type = name ? std::string_view(*name) : std::string_view();
  if (auto own = object.member("type")) type = own->string_view(scratch).value_or(type);
  auto index_value = object.member("index");
  const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(0);
  if (type == "error") {
    auto error = object.member("error");
    if (!error) return Result<Steps>(std::unexpected(LlmError::provider("the provider reported an error mid-stream")));
    auto text = error->error_text();
    if (!text) return std::nullopt;
    return Result<Steps>(std::unexpected(LlmError::provider(std::move(*text))));
  }
  if (type == "message_stop") return Result<Steps>(Steps{Finish{.reason = FinishReason::Other}});
  if (type == "message_delta") {
    auto delta = object.member("delta");
    auto reason = delta ? delta->member("stop_reason") : std::nullopt;
    auto text = reason ? reason->string() : std::nullopt;
    if (text) return Result<Steps>(Steps{Finish{.reason = parse_finish_reason(*text)}});
    return Result<Steps>(Steps{});
  }
  if (type == "content_block_start") return anthropic_block_start(object, index);
  if (type == "content_block_delta") return Result<Steps>(anthropic_block_delta(object, index));
  if (type == "content_block_stop") return Result<Steps>(Steps{BlockEnd{.index = index}});
  return Result<Steps>(Steps{});
}

template <class V>
Outcome dialect_event(Dialect dialect, const V& root, const std::optional<std::string>& name) {
  return dialect == Dialect::Anthropic ? anthropic_event(root, name) : openai_event(root);
}

}  // namespace

FinishReason parse_finish_reason(std::string_view text) {
  if (text == "stop" || text == "end_turn" || text == "stop_sequence") return FinishReason::Stop;
  if (text == "tool_calls" || text == "tool_use" || text == "function_call") return FinishReason::ToolCalls;
  if (text == "length" || text == "max_tokens") return FinishReason::Length;
  return FinishReason::Other;
}

std::string error_message(const json& value) {
  if (value.is_object()) {
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) return message->get<std::string>();
  }
  if (value.is_string()) return value.get<std::string>();
  return "the provider reported an error mid-stream";
}

Result<Steps> parse_event_full(Dialect dialect, const sse::SseEvent& event) {
  const std::string_view data = core::util::trim(event.data);
  if (data.empty()) return Steps{};
  if (dialect == Dialect::OpenAiCompatible && data == "[DONE]") return Steps{Finish{.reason = FinishReason::Other}};
  auto parsed = core::json::parse(data);
  if (!parsed) {
    return std::unexpected(LlmError::provider(fmt::format("provider sent a stream event that is not JSON: {}", parsed.error())));
  }
  return *dialect_event(dialect, FullView(*parsed), event.event);
}

Result<Steps> parse_event(Dialect dialect, const sse::SseEvent& event) {
  const std::string_view data = core::util::trim(event.data);
  if (data.empty()) return Steps{};
  if (dialect == Dialect::OpenAiCompatible && data == "[DONE]") return Steps{Finish{.reason = FinishReason::Other}};

  // Whatever simdjson refuses goes to nlohmann, which decides: the two differ on a few inputs
  // (integers beyond 64 bits, a byte-order mark, a NUL after the value), and nlohmann's verdict
  // and words are the ones this reader has always given.
  thread_local SimdReader reader;
  if (auto root = reader.read(data)) {
    bool declined = false;
    auto outcome = dialect_event(dialect, SimdView(*root, declined), event.event);
    if (outcome && !declined) return std::move(*outcome);
  }
  return parse_event_full(dialect, event);
}

}  // namespace llm::provider::events
