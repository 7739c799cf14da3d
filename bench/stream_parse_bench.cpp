// Throughput of the reply path short of the network: a recorded 10 MB event stream of each
// dialect (text deltas with interleaved tool-call argument pieces) read in 4 KiB pieces through
// the event reader, the event parser and tool-call assembly. Prints MB/s, events/s and the time
// an event, beside the event reader alone cutting the same stream into events (the floor).
#include "llm/provider/events.h"
#include "llm/sse/sse_reader.h"
#include "llm/provider/tool_call_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <variant>

namespace {

namespace events = llm::provider::events;

// This is 10485760 bytes, which measure prints as about 10.49 MB because it divides by 1e6.
constexpr std::size_t STREAM_BYTES = 10u << 20;
// The most that MemorySource hands over in one read, however large the reader's buffer is.
constexpr std::size_t PIECE_BYTES = 4096;
constexpr double AIM_MB_PER_S = 200.0;
constexpr int TOOL_CALLS = 6;

// These go into JSON strings as they stand, so an entry must already be valid there: "\\n" is a
// backslash and an n, which the parser turns into a newline.
const char* const WORDS[] = {" the", " quiet", " model", " answers", " with", " a", " caf\u00e9", " list", ",", " and",
                             " then", " calls", " tools", ".", "\\n", " \u2014 ", " results", " stream"};

// Escapes double quotes only. A backslash passes through, so the ready-made \n in WORDS is not
// escaped twice.
std::string json_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// The delta argument is the inside of the delta object, without its outer braces. The blank line
// at the end is what closes an event in the stream.
std::string openai_chunk(std::string_view delta) {
  return fmt::format(
      "data: {{\"id\":\"chatcmpl-9f2c1a\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
      "\"model\":\"gpt-4o-mini-2024-07-18\",\"system_fingerprint\":\"fp_44709d6fcb\",\"choices\":[{{\"index\":0,"
      "\"delta\":{{{}}},\"logprobs\":null,\"finish_reason\":null}}]}}\n\n",
      delta);
}

// Text first, then the tool calls, whose argument pieces take turns call by call.
std::string openai_stream() {
  std::string stream;
  std::size_t word = 0;
  // The first 60 percent is text. The size is checked before each append, so this part ends at
  // most one event past the mark.
  while (stream.size() < STREAM_BYTES * 6 / 10) {
    stream += openai_chunk(fmt::format("\"content\":\"{}\"", WORDS[word++ % std::size(WORDS)]));
  }
  // Each call is announced with its id, name and empty arguments before any argument piece, so the
  // later pieces need to carry only the index.
  for (int call = 0; call < TOOL_CALLS; ++call) {
    stream += openai_chunk(fmt::format(
        "\"tool_calls\":[{{\"index\":{},\"id\":\"call_{}\",\"type\":\"function\",\"function\":{{\"name\":\"surface_write\","
        "\"arguments\":\"\"}}}}]",
        call, call));
  }
  // Opens the arguments of call 0 with {"content": " once decoded. This literal is passed as a
  // value and not as a format string, so its braces stay single; the loop below doubles them for
  // the other calls.
  stream += openai_chunk(R"("tool_calls":[{"index":0,"function":{"arguments":"{\"content\": \""}}])");
  for (int call = 1; call < TOOL_CALLS; ++call) {
    stream += openai_chunk(fmt::format(R"("tool_calls":[{{"index":{},"function":{{"arguments":"{{\"content\": \""}}}}])", call));
  }
  while (stream.size() < STREAM_BYTES) {
    // The word counter picks both the call and the word: 7 gives call 1 and " list". As 18 words
    // divide evenly by 6 calls, each call keeps getting the same three words; changing either
    // count alters that pattern.
    const int call = static_cast<int>(word % TOOL_CALLS);
    stream += openai_chunk(fmt::format(R"("tool_calls":[{{"index":{},"function":{{"arguments":"{}"}}}}])", call,
                                       json_escaped(WORDS[word % std::size(WORDS)])));
    ++word;
  }
  // Each call gets a closing quote and brace, which complete the object opened before the
  // interleaved pieces. These events come on top of STREAM_BYTES, so the stream ends slightly
  // longer than that.
  for (int call = 0; call < TOOL_CALLS; ++call) {
    stream += openai_chunk(fmt::format(R"("tool_calls":[{{"index":{},"function":{{"arguments":"\"}}"}}}}])", call));
  }
  stream += "data: {\"id\":\"chatcmpl-9f2c1a\",\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n";
  stream += "data: [DONE]\n\n";
  return stream;
}

// The type is written twice, on the event line and inside the data. A comma always follows it
// there, so body must hold at least one member; that is why ping and message_stop carry a filler.
std::string anthropic_event(std::string_view type, std::string_view body) {
  return fmt::format("event: {}\ndata: {{\"type\":\"{}\",{}}}\n\n", type, type, body);
}

std::string anthropic_stream() {
  std::string stream = anthropic_event(
      "message_start",
      R"("message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","content":[],)"
      R"("model":"claude-sonnet","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"output_tokens":1}})");
  stream += anthropic_event("content_block_start", R"("index":0,"content_block":{"type":"text","text":""})");
  stream += anthropic_event("ping", R"("note":"keep-alive")");
  std::size_t word = 0;
  while (stream.size() < STREAM_BYTES * 6 / 10) {
    stream += anthropic_event("content_block_delta",
                              fmt::format(R"("index":0,"delta":{{"type":"text_delta","text":"{}"}})",
                                          WORDS[word++ % std::size(WORDS)]));
  }
  stream += anthropic_event("content_block_stop", R"("index":0)");
  // Block 0 is the text, so the tool calls take indexes 1 to 6. All six are opened before any is
  // stopped, which means their pieces can only be told apart by index.
  for (int call = 1; call <= TOOL_CALLS; ++call) {
    stream += anthropic_event(
        "content_block_start",
        fmt::format(R"("index":{},"content_block":{{"type":"tool_use","id":"toolu_0{}","name":"surface_write","input":{{}}}})",
                    call, call));
    stream += anthropic_event("content_block_delta",
                              fmt::format(R"("index":{},"delta":{{"type":"input_json_delta","partial_json":"{{\"content\": \""}})", call));
  }
  while (stream.size() < STREAM_BYTES) {
    // The same turn-taking as in openai_stream, shifted by one past the text block: word 7 goes to
    // block 2.
    const int call = 1 + static_cast<int>(word % TOOL_CALLS);
    stream += anthropic_event("content_block_delta",
                              fmt::format(R"("index":{},"delta":{{"type":"input_json_delta","partial_json":"{}"}})", call,
                                          json_escaped(WORDS[word % std::size(WORDS)])));
    ++word;
  }
  // The closing quote and brace must come before the block's stop event, as they are still part of
  // its arguments.
  for (int call = 1; call <= TOOL_CALLS; ++call) {
    stream += anthropic_event("content_block_delta",
                              fmt::format(R"("index":{},"delta":{{"type":"input_json_delta","partial_json":"\"}}"}})", call));
    stream += anthropic_event("content_block_stop", fmt::format(R"("index":{})", call));
  }
  stream += anthropic_event("message_delta", R"("delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":9001})");
  stream += anthropic_event("message_stop", R"("x":0)");
  return stream;
}

// Serves a string as if it arrived in network-sized reads. It keeps a reference and not a copy, so
// the string must outlive the reader that owns this source.
class MemorySource : public llm::sse::ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : m_bytes(bytes) {}
  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    // The smallest of buffer room, piece size and bytes left wins. With an 8192-byte buffer, 10000
    // bytes come out as 4096, 4096 and 1808, and after that every read returns 0.
    const std::size_t n = std::min({buffer.size(), PIECE_BYTES, m_bytes.size() - m_offset});
    std::copy_n(m_bytes.data() + m_offset, n, buffer.data());
    m_offset += n;
    return n;
  }

 private:
  const std::string& m_bytes;
  std::size_t m_offset = 0;
};

struct Run {
  std::size_t events = 0;
  std::size_t text_bytes = 0;
  std::size_t calls = 0;
  std::size_t argument_bytes = 0;
  bool finished = false;
};

using Parser = llm::Result<std::vector<events::StreamStep>> (*)(llm::Dialect, const llm::sse::SseEvent&);

// Runs one whole stream through reader, parser and builder, and returns counts that show the work
// was done. The parser is a parameter so that the same loop can also time the reader alone.
Run read_stream(Parser parse, llm::Dialect dialect, const std::string& stream) {
  llm::sse::SseReader reader(std::make_unique<MemorySource>(stream), 8192);
  llm::provider::ToolCallBuilder builder;
  std::string text;
  Run run;
  for (;;) {
    auto event = reader.next_event();
    // An empty result at either level ends the loop, and the figures gathered so far are still
    // returned.
    if (!event || !*event) break;
    ++run.events;
    auto steps = parse(dialect, **event);
    if (!steps) {
      std::fprintf(stderr, "unexpected error: %s\n", steps.error().text().c_str());
      break;
    }
    for (auto& step : *steps) {
      if (auto* piece = std::get_if<events::Text>(&step)) {
        text += piece->text;
      } else if (std::holds_alternative<events::Finish>(step)) {
        run.finished = true;
      } else {
        // Whatever is neither text nor a finish goes to the builder, which gathers the tool calls
        // across events.
        builder.apply(step);
      }
    }
    // Leaves only after all steps of this event are handled. Events after the finish are not read
    // or counted; with no_parse no finish ever shows up, so that run goes on to the end of the
    // stream.
    if (run.finished) break;
  }
  // finish is called on an rvalue, so the builder must not be used after this. Assembly falls
  // inside the time that measure takes.
  const auto calls = std::move(builder).finish();
  run.text_bytes = text.size();
  run.calls = calls.size();
  for (const auto& call : calls) run.argument_bytes += call.arguments.size();
  return run;
}

// The best of five runs' seconds, after printing its figures.
double measure(std::string_view label, Parser parse, llm::Dialect dialect, const std::string& stream) {
  constexpr int ROUNDS = 5;
  double best = 1e30;
  Run run;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run = read_stream(parse, dialect, stream);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Keeps the fastest round, the one least disturbed by other work on the machine. The counts
    // printed come from the last round, which read the same stream.
    best = std::min(best, took.count());
  }
  // A stream of 10.49 MB read in 0.05 s is printed as about 210 MB/s.
  const double megabytes = static_cast<double>(stream.size()) / 1e6;
  fmt::print("{:<32} {:6.2f} MB  {:8} events  {:7.1f} MB/s  {:10.0f} events/s  {:6.0f} ns an event  (text {} B, {} calls, "
             "{} B of arguments)\n",
             label, megabytes, run.events, megabytes / best, static_cast<double>(run.events) / best,
             best * 1e9 / static_cast<double>(run.events), run.text_bytes, run.calls, run.argument_bytes);
  return best;
}

// Stands in for the parser in the floor run. Its result must count as a success with no steps,
// since an error would stop read_stream at the first event.
llm::Result<std::vector<events::StreamStep>> no_parse(llm::Dialect, const llm::sse::SseEvent&) { return {}; }

}  // namespace

int main() {
  fmt::print("stream parse: reader + event parser + tool-call assembly, {} B pieces, best of 5; aim {:.0f} MB/s or more\n",
             PIECE_BYTES, AIM_MB_PER_S);
  // Both streams are built once, before any timing starts. The tuples below hold pointers to them,
  // so the megabytes are not copied.
  const std::string openai = openai_stream();
  const std::string anthropic = anthropic_stream();
  for (const auto& [name, dialect, stream] : {std::tuple{"openai-compatible", llm::Dialect::OpenAiCompatible, &openai},
                                              std::tuple{"anthropic", llm::Dialect::Anthropic, &anthropic}}) {
    const double parsed = measure(fmt::format("{} parsed", name), events::parse_event, dialect, *stream);
    const double floor = measure(fmt::format("{} reader alone", name), no_parse, dialect, *stream);
    // Both figures are best times in seconds, so 1.50x means that parsing and assembly make the
    // run take half as long again as the reader alone.
    fmt::print("{:<32} {:.2f}x the floor\n", "", parsed / floor);
  }
  return 0;
}
