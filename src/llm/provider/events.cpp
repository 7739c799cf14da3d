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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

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
  template <std::size_t... N>
  std::array<std::optional<FullView>, sizeof...(N)> members(const char (&... keys)[N]) const {
    return {member(std::string_view(keys, N - 1))...};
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
  // What member() gives for each key, from one walk over the object.
  // Keys are literals, whose lengths come with their type rather than from counting.
  template <std::size_t... N>
  std::array<std::optional<SimdView>, sizeof...(N)> members(const char (&... keys)[N]) const {
    const std::array<std::string_view, sizeof...(N)> names{std::string_view(keys, N - 1)...};
    std::array<std::optional<SimdView>, sizeof...(N)> found{};
    simdjson::dom::object object;
    if (m_value.get_object().get(object) != simdjson::SUCCESS) return found;
    for (auto field = object.begin(); field != object.end(); ++field) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (field.key_equals(names[i])) found[i] = SimdView(field.value(), *m_declined);
      }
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

// One parser per thread, so its buffers are reused from event to event. simdjson reads a little
// past the end of its input: data with that much spare capacity (the event reader's) is parsed
// where it lies, other data is first copied into a padded buffer.
struct SimdReader {
  SimdReader() { m_ready = m_parser.allocate(64 * 1024, core::json::MAX_DEPTH) == simdjson::SUCCESS; }

  std::optional<simdjson::dom::element> read(const std::string& holder, std::string_view data) {
    static_assert(sse::DATA_PADDING >= simdjson::SIMDJSON_PADDING);
    if (!m_ready) return std::nullopt;
    const char* input = data.data();
    const auto spare = static_cast<std::size_t>(holder.data() + holder.capacity() - (data.data() + data.size()));
    if (spare < simdjson::SIMDJSON_PADDING) {
      m_buffer.resize(data.size() + simdjson::SIMDJSON_PADDING);
      std::memcpy(m_buffer.data(), data.data(), data.size());
      input = m_buffer.data();
    }
    simdjson::dom::element root;
    if (m_parser.parse(input, data.size(), /*realloc_if_needed=*/false).get(root) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    return root;
  }

  simdjson::dom::parser m_parser;
  std::string m_buffer;
  bool m_ready = false;
};

// A view's verdict on an event whose steps it appended; none means the view could not answer and
// the full reader must.
using Outcome = std::optional<Result<void>>;

Outcome refused(std::string message) { return Result<void>(std::unexpected(LlmError::provider(std::move(message)))); }

template <class V>
std::string_view string_or_empty(const std::optional<V>& value, std::string& scratch) {
  if (!value) return {};
  return value->string_view(scratch).value_or(std::string_view());
}

template <class V>
void openai_tool_calls(const V& calls, Steps& steps) {
  calls.each([&](const V& call, std::uint64_t position) {
    std::string scratch;
    auto [index_value, id, function] = call.members("index", "id", "function");
    // Some servers leave "index" out of single calls; the position in the array stands in for it.
    const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(position);
    auto [name, arguments] = function ? function->members("name", "arguments") : std::array<std::optional<V>, 2>{};
    ToolCallDelta delta{.id = std::string(string_or_empty(id, scratch)),
                        .name = std::string(string_or_empty(name, scratch)),
                        .arguments = std::string(string_or_empty(arguments, scratch)),
                        .index = index};
    if (!delta.id.empty() || !delta.name.empty()) {
      steps.emplace_back(std::move(delta));
    } else if (!delta.arguments.empty()) {
      steps.emplace_back(ArgumentFragment{.index = index, .text = std::move(delta.arguments)});
    }
  });
}

template <class V>
Outcome openai_event(const V& chunk, Steps& steps) {
  auto [error, choices] = chunk.members("error", "choices");
  // Some servers send "error": null in every chunk; only a value there reports an error.
  if (error && !error->is_null()) {
    auto text = error->error_text();
    if (!text) return std::nullopt;
    return refused(std::move(*text));
  }
  auto choice = choices ? choices->front() : std::nullopt;
  if (!choice) return Result<void>();
  auto [delta, reason] = choice->members("delta", "finish_reason");
  if (delta) {
    auto [content, calls] = delta->members("content", "tool_calls");
    std::string scratch;
    if (std::string_view text = string_or_empty(content, scratch); !text.empty()) {
      steps.emplace_back(Text{.text = std::string(text)});
    }
    if (calls && calls->is_array()) openai_tool_calls(*calls, steps);
  }
  if (reason) {
    std::string scratch;
    if (auto text = reason->string_view(scratch)) steps.emplace_back(Finish{.reason = parse_finish_reason(*text)});
  }
  return Result<void>();
}

template <class V>
Outcome anthropic_block_start(const std::optional<V>& block, std::uint64_t index, Steps& steps) {
  if (!block) return Result<void>();
  auto [type, input, id, name, text] = block->members("type", "input", "id", "name", "text");
  std::string scratch;
  if (string_or_empty(type, scratch) == "tool_use") {
    std::string arguments;
    if (input && !input->is_empty_object()) {
      auto written = input->compact();
      if (!written) return std::nullopt;
      arguments = std::move(*written);
    }
    steps.emplace_back(ToolCallDelta{.id = std::string(string_or_empty(id, scratch)),
                                     .name = std::string(string_or_empty(name, scratch)),
                                     .arguments = std::move(arguments),
                                     .index = index});
  } else if (std::string_view piece = string_or_empty(text, scratch); !piece.empty()) {
    steps.emplace_back(Text{.text = std::string(piece)});
  }
  return Result<void>();
}

template <class V>
void anthropic_block_delta(const std::optional<V>& delta, std::uint64_t index, Steps& steps) {
  if (!delta) return;
  auto [text, partial] = delta->members("text", "partial_json");
  std::string scratch;
  if (std::string_view piece = string_or_empty(text, scratch); !piece.empty()) {
    steps.emplace_back(Text{.text = std::string(piece)});
  } else if (std::string_view part = string_or_empty(partial, scratch); !part.empty()) {
    steps.emplace_back(ArgumentFragment{.index = index, .text = std::string(part)});
  }
}

template <class V>
Outcome anthropic_event(const V& object, const std::optional<std::string>& name, Steps& steps) {
  auto [own, index_value, error, delta, block] = object.members("type", "index", "error", "delta", "content_block");
  std::string scratch;
  std::string_view type = name ? std::string_view(*name) : std::string_view();
  if (own) type = own->string_view(scratch).value_or(type);
  const std::uint64_t index = (index_value ? index_value->non_negative() : std::nullopt).value_or(0);
  if (type == "error") {
    if (!error) return refused("the provider reported an error mid-stream");
    auto text = error->error_text();
    if (!text) return std::nullopt;
    return refused(std::move(*text));
  }
  if (type == "message_stop") {
    steps.emplace_back(Finish{.reason = FinishReason::Other});
  } else if (type == "message_delta") {
    auto reason = delta ? delta->member("stop_reason") : std::nullopt;
    std::string reason_scratch;
    if (auto text = reason ? reason->string_view(reason_scratch) : std::nullopt) {
      steps.emplace_back(Finish{.reason = parse_finish_reason(*text)});
    }
  } else if (type == "content_block_start") {
    return anthropic_block_start(block, index, steps);
  } else if (type == "content_block_delta") {
    anthropic_block_delta(delta, index, steps);
  } else if (type == "content_block_stop") {
    steps.emplace_back(BlockEnd{.index = index});
  }
  return Result<void>();
}

template <class V>
Outcome dialect_event(Dialect dialect, const V& root, const std::optional<std::string>& name, Steps& steps) {
  return dialect == Dialect::Anthropic ? anthropic_event(root, name, steps) : openai_event(root, steps);
}

// The event's trimmed data when it is to be read as JSON; none when `steps` (cleared first)
// already hold its steps.
std::optional<std::string_view> json_data(Dialect dialect, const sse::SseEvent& event, Steps& steps) {
  steps.clear();
  const std::string_view data = core::util::trim(event.data);
  if (data.empty()) return std::nullopt;
  if (dialect == Dialect::OpenAiCompatible && data == "[DONE]") {
    steps.emplace_back(Finish{.reason = FinishReason::Other});
    return std::nullopt;
  }
  return data;
}

// The steps of an event read through simdjson's value of it, or through the full reader when
// simdjson refused the data (none) or the view declined. Whatever simdjson refuses goes to
// nlohmann, which decides: the two differ on a few inputs (integers beyond 64 bits, a byte-order
// mark, a NUL after the value), and nlohmann's verdict and words are the ones this reader has
// always given.
Result<void> read_steps(Dialect dialect, std::optional<simdjson::dom::element> root, const sse::SseEvent& event,
                        Steps& steps) {
  if (root) {
    bool declined = false;
    auto outcome = dialect_event(dialect, SimdView(*root, declined), event.event, steps);
    if (outcome && !declined) return std::move(*outcome);
  }
  auto full = parse_event_full(dialect, event);
  if (!full) return std::unexpected(std::move(full).error());
  steps = std::move(*full);
  return {};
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
  Steps steps;
  if (auto outcome = *dialect_event(dialect, FullView(*parsed), event.event, steps); !outcome) {
    return std::unexpected(std::move(outcome).error());
  }
  return steps;
}

Result<void> parse_event(Dialect dialect, const sse::SseEvent& event, Steps& steps) {
  const auto data = json_data(dialect, event, steps);
  if (!data) return {};
  thread_local SimdReader reader;
  return read_steps(dialect, reader.read(event.data, *data), event, steps);
}

// The data of the batch's objects one after another, each followed by a line feed, and the
// simdjson pass over them. The pass is in step while each document it gave began and ended
// exactly where its event's data does: then the next document starts at the next object's first
// byte, read as it would be on its own.
struct EventBatch::Pass {
  struct Placed {
    std::size_t offset = 0;
    std::size_t length = 0;  // 0: not in the pass
  };

  Pass() {
    parser.threaded = false;  // one window, read on this thread
    ready = parser.allocate(64 * 1024, core::json::MAX_DEPTH) == simdjson::SUCCESS;
  }

  // Places the objects among `events` that have no text of the shape (`texts`) and runs the pass
  // over them; false when there are fewer than two, which gain nothing from it.
  bool run(std::span<const sse::SseItem> events, std::span<const std::string_view> texts) {
    buffer.clear();
    placed.clear();
    std::size_t objects = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::string_view data = texts[i].empty() ? core::util::trim(events[i]->data) : std::string_view();
      // Only objects: the end marker and whatever else an event holds are read on their own.
      if (!data.starts_with('{')) {
        placed.push_back({});
        continue;
      }
      ++objects;
      placed.push_back({.offset = buffer.size(), .length = data.size()});
      buffer.append(data);
      buffer.push_back('\n');
    }
    if (!ready || objects < 2) return false;
    buffer.reserve(buffer.size() + simdjson::SIMDJSON_PADDING);
    // One window as large as the data, so the pass is one run over it.
    const std::size_t window = std::max(buffer.size(), simdjson::dom::MINIMAL_BATCH_SIZE);
    if (parser.parse_many(buffer.data(), buffer.size(), window).get(documents) != simdjson::SUCCESS) return false;
    at = documents.begin();
    return true;
  }

  // The value of the event at `placed` when the pass read exactly that event as its next
  // document; otherwise none, and `in_step` is cleared for the rest of the batch.
  std::optional<simdjson::dom::element> take(Placed event, bool& in_step) {
    if (event.length == 0) return std::nullopt;
    simdjson::dom::element root;
    in_step = at != documents.end() && (*at).get(root) == simdjson::SUCCESS && at.current_index() == event.offset &&
              at.source().size() == event.length;
    if (!in_step) return std::nullopt;
    return root;
  }

  simdjson::dom::parser parser;
  bool ready = false;
  std::string buffer;
  std::vector<Placed> placed;
  simdjson::dom::document_stream documents;
  simdjson::dom::document_stream::iterator at;
};

EventBatch::EventBatch() = default;
EventBatch::~EventBatch() = default;

void EventBatch::start(Dialect dialect, std::span<const sse::SseItem> events) {
  if (dialect != m_dialect) m_shape = {};
  m_dialect = dialect;
  m_events = events;
  m_next = 0;
  m_learnt = false;
  m_texts.clear();
  for (const sse::SseItem& item : events) {
    m_texts.push_back(m_shape.text_of(core::util::trim(item->data), item->event).value_or(std::string_view()));
  }
  // A reply's first read goes event by event: its text is what the person waits for first, and
  // setting the pass up costs more the first time than reading a few events on their own.
  if (!std::exchange(m_started, true)) {
    m_in_step = false;
    m_learnt = true;  // nor held back by a probe
    return;
  }
  if (!m_pass) m_pass = std::make_unique<Pass>();
  m_in_step = m_pass->run(events, m_texts);
}

Result<void> EventBatch::next(Steps& steps) {
  const sse::SseEvent& event = *m_events[m_next];
  if (const std::string_view text = m_texts[m_next++]; !text.empty()) {
    // The last event's text step keeps its storage for this one's.
    if (steps.size() == 1 && std::holds_alternative<Text>(steps.front())) {
      std::get<Text>(steps.front()).text.assign(text);
    } else {
      steps.clear();
      steps.emplace_back(Text{.text = std::string(text)});
    }
    return {};
  }
  const auto root = m_in_step ? m_pass->take(m_pass->placed[m_next - 1], m_in_step) : std::nullopt;
  Result<void> read = {};
  if (root) {
    steps.clear();
    read = read_steps(m_dialect, root, event, steps);
    ++m_pass->at;
  } else {
    read = parse_event(m_dialect, event, steps);
  }
  if (read) learn(event, steps);
  return read;
}

// Offers the first parsed event of a batch after the first that gave one piece of text to the
// shape, so a reply whose events never take one shape costs at most one probe a batch.
void EventBatch::learn(const sse::SseEvent& event, const Steps& steps) {
  if (m_learnt || steps.size() != 1 || !std::holds_alternative<Text>(steps.front())) return;
  m_learnt = true;
  Steps probed;
  m_shape.learn(core::util::trim(event.data), event.event, std::get<Text>(steps.front()).text,
                [&](std::string_view data, std::string_view text) {
                  const sse::SseEvent probe{.data = std::string(data), .event = event.event};
                  return parse_event(m_dialect, probe, probed) && probed.size() == 1 &&
                         std::holds_alternative<Text>(probed.front()) && std::get<Text>(probed.front()).text == text;
                });
}

Result<Steps> parse_event(Dialect dialect, const sse::SseEvent& event) {
  Steps steps;
  if (auto parsed = parse_event(dialect, event, steps); !parsed) return std::unexpected(std::move(parsed).error());
  return steps;
}

}  // namespace llm::provider::events
