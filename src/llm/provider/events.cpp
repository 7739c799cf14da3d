// Event parsing for both dialects. Parts of an event that do not fit (missing keys, wrong
// types) are skipped rather than refused: providers differ in what they leave out.
//
// One path reads every event: simdjson's validating DOM, parsed where the event reader left the
// data, and the dialect rules over a view of it.
#include "llm/provider/events.h"

#include "core/json/parse.h"
#include "core/util/text.h"
#include "llm/provider/wide_integers.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <array>
#include <cstring>
#include <utility>

namespace llm::provider::events {

namespace {

using Steps = std::vector<StreamStep>;

// A value as nlohmann holds it, for writing it out as nlohmann writes every value the system
// builds: keys sorted, and of two equal keys the last.
core::json::Sorted full_value(simdjson::dom::element element) {
  if (simdjson::dom::object fields; element.get_object().get(fields) == simdjson::SUCCESS) {
    core::json::Sorted object = core::json::Sorted::object();
    for (auto field : fields) object[std::string(field.key)] = full_value(field.value);
    return object;
  }
  if (simdjson::dom::array items; element.get_array().get(items) == simdjson::SUCCESS) {
    core::json::Sorted array = core::json::Sorted::array();
    for (simdjson::dom::element item : items) array.push_back(full_value(item));
    return array;
  }
  // In this order: the number getters convert what they can.
  if (std::int64_t value = 0; element.get_int64().get(value) == simdjson::SUCCESS) return value;
  if (std::uint64_t value = 0; element.get_uint64().get(value) == simdjson::SUCCESS) return value;
  if (double value = 0; element.get_double().get(value) == simdjson::SUCCESS) return value;
  if (std::string_view text; element.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  if (bool value = false; element.get_bool().get(value) == simdjson::SUCCESS) return value;
  return nullptr;
}

class View {
 public:
  explicit View(simdjson::dom::element value) : m_value(value) {}

  // The last member of that name: of two equal keys, the later one counts.
  std::optional<View> member(std::string_view key) const {
    simdjson::dom::object object;
    if (m_value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
    std::optional<View> found;
    for (auto field : object) {
      if (field.key == key) found = View(field.value);
    }
    return found;
  }
  // What member() gives for each key, from one walk over the object.
  // Keys are literals, whose lengths come with their type rather than from counting.
  template <std::size_t... N>
  std::array<std::optional<View>, sizeof...(N)> members(const char (&... keys)[N]) const {
    const std::array<std::string_view, sizeof...(N)> names{std::string_view(keys, N - 1)...};
    std::array<std::optional<View>, sizeof...(N)> found{};
    simdjson::dom::object object;
    if (m_value.get_object().get(object) != simdjson::SUCCESS) return found;
    for (auto field = object.begin(); field != object.end(); ++field) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (field.key_equals(names[i])) found[i] = View(field.value());
      }
    }
    return found;
  }
  std::optional<std::string_view> string() const {
    std::string_view text;
    if (m_value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
  }
  std::optional<std::uint64_t> non_negative() const {
    if (std::uint64_t value = 0; m_value.get_uint64().get(value) == simdjson::SUCCESS) return value;
    // "-0" is an integer in JSON's grammar, whichever way the parser stored it.
    if (double value = 0; m_value.get_double().get(value) == simdjson::SUCCESS && value == 0) return 0;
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
    for (simdjson::dom::element item : array) visit(View(item), position++);
  }
  std::optional<View> front() const {
    simdjson::dom::array array;
    if (m_value.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
    for (simdjson::dom::element item : array) return View(item);
    return std::nullopt;
  }
  std::string compact() const { return full_value(m_value).dump(-1, ' ', false, core::json::Sorted::error_handler_t::replace); }
  // The text of an error value met inside a stream: its "message", the value itself when it is
  // a string, else a fixed sentence.
  std::string error_text() const {
    const auto message = member("message");
    if (auto text = message ? message->string() : std::nullopt) return std::string(*text);
    if (auto text = string()) return std::string(*text);
    return "the provider reported an error mid-stream";
  }

 private:
  simdjson::dom::element m_value;
};

// Whether a container lies more than `levels` deep, `element` itself being the first level.
bool nests_deeper_than(simdjson::dom::element element, std::size_t levels) {
  if (simdjson::dom::object fields; element.get_object().get(fields) == simdjson::SUCCESS) {
    if (levels == 0) return true;
    for (auto field : fields)
      if (nests_deeper_than(field.value, levels - 1)) return true;
  } else if (simdjson::dom::array items; element.get_array().get(items) == simdjson::SUCCESS) {
    if (levels == 0) return true;
    for (simdjson::dom::element item : items)
      if (nests_deeper_than(item, levels - 1)) return true;
  }
  return false;
}

// One simdjson parser at a fixed depth. simdjson reads a little past the end of its input: data
// with that much spare capacity (the event reader's) is parsed where it lies, other data is first
// copied into a padded buffer.
class FixedDepthParser {
 public:
  explicit FixedDepthParser(std::size_t depth) : m_depth(depth) {}

  simdjson::simdjson_result<simdjson::dom::element> read(const std::string& holder, std::string_view data) {
    static_assert(sse::DATA_PADDING >= simdjson::SIMDJSON_PADDING);
    // The depth is fixed when the parser first allocates; an event larger than any before grows
    // the parser at that depth.
    if (!m_ready) m_ready = m_parser.allocate(64 * 1024, m_depth) == simdjson::SUCCESS;
    if (!m_ready) return simdjson::MEMALLOC;
    const char* input = data.data();
    const auto spare = static_cast<std::size_t>(holder.data() + holder.capacity() - (data.data() + data.size()));
    if (spare < simdjson::SIMDJSON_PADDING) {
      m_buffer.resize(data.size() + simdjson::SIMDJSON_PADDING);
      std::memcpy(m_buffer.data(), data.data(), data.size());
      input = m_buffer.data();
    }
    return m_parser.parse(input, data.size(), /*realloc_if_needed=*/false);
  }

 private:
  simdjson::dom::parser m_parser;
  std::string m_buffer;
  std::size_t m_depth;
  bool m_ready = false;
};

// One reader per thread, so its buffers are reused from event to event. It takes an event as the
// capped reader takes any JSON: an integer beyond 64 bits is read as a double, and nesting goes
// exactly 128 levels deep. simdjson refuses a 128th level that holds anything, and one level deeper
// it lets an empty 129th through; so the rare event it refuses as too deep is read again one level
// deeper and walked.
class SimdReader {
 public:
  simdjson::simdjson_result<simdjson::dom::element> read(const std::string& holder, std::string_view data) {
    auto parsed = widening(m_parser, holder, data);
    if (parsed.error() != simdjson::DEPTH_ERROR) return parsed;
    parsed = widening(m_deeper, holder, data);
    if (parsed.error() == simdjson::SUCCESS && nests_deeper_than(parsed.value_unsafe(), core::json::MAX_DEPTH))
      return simdjson::DEPTH_ERROR;
    return parsed;
  }

 private:
  // Only an event simdjson refuses for a number is scanned for wide integers.
  simdjson::simdjson_result<simdjson::dom::element> widening(FixedDepthParser& parser, const std::string& holder,
                                                             std::string_view data) {
    auto parsed = parser.read(holder, data);
    if (parsed.error() != simdjson::NUMBER_ERROR) return parsed;
    auto widened = with_wide_integers_as_floats(data);
    if (!widened) return parsed;
    m_widened = std::move(*widened);
    return parser.read(m_widened, m_widened);
  }

  FixedDepthParser m_parser{core::json::MAX_DEPTH};
  FixedDepthParser m_deeper{core::json::MAX_DEPTH + 1};
  std::string m_widened;
};

Result<void> refused(std::string message) { return std::unexpected(LlmError::provider(std::move(message))); }

// simdjson's verdict stands; the capped reader, which reads every other JSON from outside, says
// where the fault is when it finds one too.
Result<void> not_json(std::string_view data, simdjson::error_code error) {
  auto described = core::json::parse(data);
  return refused(fmt::format("provider sent a stream event that is not JSON: {}",
                             described ? std::string(simdjson::error_message(error)) : described.error()));
}

std::string_view string_or_empty(const std::optional<View>& value) {
  return value ? value->string().value_or(std::string_view()) : std::string_view();
}

void openai_tool_calls(const View& calls, Steps& steps) {
  calls.each([&](const View& call, std::uint64_t position) {
    auto [index_value, id, function] = call.members("index", "id", "function");
    // Some servers leave "index" out of single calls; the position in the array stands in for it.
    const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(position);
    auto [name, arguments] = function ? function->members("name", "arguments") : std::array<std::optional<View>, 2>{};
    ToolCallDelta delta{.id = std::string(string_or_empty(id)),
                        .name = std::string(string_or_empty(name)),
                        .arguments = std::string(string_or_empty(arguments)),
                        .index = index};
    if (!delta.id.empty() || !delta.name.empty()) {
      steps.emplace_back(std::move(delta));
    } else if (!delta.arguments.empty()) {
      steps.emplace_back(ArgumentFragment{.index = index, .text = std::move(delta.arguments)});
    }
  });
}

Result<void> openai_event(const View& chunk, Steps& steps) {
  auto [error, choices] = chunk.members("error", "choices");
  // Some servers send "error": null in every chunk; only a value there reports an error.
  if (error && !error->is_null()) return refused(error->error_text());
  auto choice = choices ? choices->front() : std::nullopt;
  if (!choice) return {};
  auto [delta, reason] = choice->members("delta", "finish_reason");
  if (delta) {
    auto [content, calls] = delta->members("content", "tool_calls");
    if (std::string_view text = string_or_empty(content); !text.empty()) steps.emplace_back(Text{.text = std::string(text)});
    if (calls && calls->is_array()) openai_tool_calls(*calls, steps);
  }
  if (auto text = reason ? reason->string() : std::nullopt) steps.emplace_back(Finish{.reason = parse_finish_reason(*text)});
  return {};
}

void anthropic_block_start(const std::optional<View>& block, std::uint64_t index, Steps& steps) {
  if (!block) return;
  auto [type, input, id, name, text] = block->members("type", "input", "id", "name", "text");
  if (string_or_empty(type) == "tool_use") {
    steps.emplace_back(ToolCallDelta{.id = std::string(string_or_empty(id)),
                                     .name = std::string(string_or_empty(name)),
                                     .arguments = input && !input->is_empty_object() ? input->compact() : std::string(),
                                     .index = index});
  } else if (std::string_view piece = string_or_empty(text); !piece.empty()) {
    steps.emplace_back(Text{.text = std::string(piece)});
  }
}

void anthropic_block_delta(const std::optional<View>& delta, std::uint64_t index, Steps& steps) {
  if (!delta) return;
  auto [text, partial] = delta->members("text", "partial_json");
  if (std::string_view piece = string_or_empty(text); !piece.empty()) {
    steps.emplace_back(Text{.text = std::string(piece)});
  } else if (std::string_view part = string_or_empty(partial); !part.empty()) {
    steps.emplace_back(ArgumentFragment{.index = index, .text = std::string(part)});
  }
}

Result<void> anthropic_event(const View& object, const std::optional<std::string>& name, Steps& steps) {
  auto [own, index_value, error, delta, block] = object.members("type", "index", "error", "delta", "content_block");
  std::string_view type = name ? std::string_view(*name) : std::string_view();
  if (own) type = own->string().value_or(type);
  const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(0);
  if (type == "error") return refused(error ? error->error_text() : "the provider reported an error mid-stream");
  if (type == "message_stop") {
    steps.emplace_back(Finish{.reason = FinishReason::Other});
  } else if (type == "message_delta") {
    auto reason = delta ? delta->member("stop_reason") : std::nullopt;
    if (auto text = reason ? reason->string() : std::nullopt) steps.emplace_back(Finish{.reason = parse_finish_reason(*text)});
  } else if (type == "content_block_start") {
    anthropic_block_start(block, index, steps);
  } else if (type == "content_block_delta") {
    anthropic_block_delta(delta, index, steps);
  } else if (type == "content_block_stop") {
    steps.emplace_back(BlockEnd{.index = index});
  }
  return {};
}

}  // namespace

FinishReason parse_finish_reason(std::string_view text) {
  if (text == "stop" || text == "end_turn" || text == "stop_sequence") return FinishReason::Stop;
  if (text == "tool_calls" || text == "tool_use" || text == "function_call") return FinishReason::ToolCalls;
  if (text == "length" || text == "max_tokens") return FinishReason::Length;
  return FinishReason::Other;
}

Result<void> parse_event(Dialect dialect, const sse::SseEvent& event, Steps& steps) {
  steps.clear();
  const std::string_view data = core::util::trim(event.data);
  if (data.empty()) return {};
  if (dialect == Dialect::OpenAiCompatible && data == "[DONE]") {
    steps.emplace_back(Finish{.reason = FinishReason::Other});
    return {};
  }
  thread_local SimdReader reader;
  simdjson::dom::element root;
  if (const auto error = reader.read(event.data, data).get(root); error != simdjson::SUCCESS) return not_json(data, error);
  return dialect == Dialect::Anthropic ? anthropic_event(View(root), event.event, steps) : openai_event(View(root), steps);
}

Result<Steps> parse_event(Dialect dialect, const sse::SseEvent& event) {
  Steps steps;
  if (auto parsed = parse_event(dialect, event, steps); !parsed) return std::unexpected(std::move(parsed).error());
  return steps;
}

}  // namespace llm::provider::events
