/*
 * Checks how one server-sent event's data becomes a list of stream steps, for both the
 * OpenAI-compatible and the Anthropic dialect. Most tests are tables: a helper parses the data,
 * turns the steps or the error into one line of text, and that line is compared with the expected
 * one. The later tests pin down what counts as JSON at all, including depth, number width and
 * stray bytes. The last ones cover reuse, where one step vector or one event buffer serves many
 * events in turn and nothing may leak from one into the next.
 */
#include "llm/provider/events.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace events = llm::provider::events;

std::string reason_name(events::FinishReason r) {
  switch (r) {
    case events::FinishReason::Stop: return "stop";
    case events::FinishReason::ToolCalls: return "tool_calls";
    case events::FinishReason::Length: return "length";
    case events::FinishReason::Other: return "other";
  }
  // Reached only for a value outside the enumerators above. With no default branch, a compiler can
  // warn when a new reason is missing from the switch.
  return "?";
}

// Steps written as one line each, so a table row shows the whole expected result.
std::string describe(const std::vector<events::StreamStep>& steps) {
  std::string out;
  for (const auto& step : steps) {
    if (!out.empty()) out += " | ";
    // The branches test distinct types, so at most one adds text. A step type without a branch
    // would still compile and show up as an empty entry, so a new type needs its line here.
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, events::Text>) out += "text " + s.text;
          if constexpr (std::is_same_v<T, events::ToolCallDelta>)
            out += fmt::format("call {} id={} name={} args={}", s.index, s.id, s.name, s.arguments);
          if constexpr (std::is_same_v<T, events::ArgumentFragment>) out += fmt::format("args {} {}", s.index, s.text);
          if constexpr (std::is_same_v<T, events::BlockEnd>) out += fmt::format("end {}", s.index);
          if constexpr (std::is_same_v<T, events::Finish>) out += "finish " + reason_name(s.reason);
        },
        step);
  }
  return out;
}

// An error is returned as text with the prefix "error: ", so tables can list failures like
// results. The kind is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string parse(llm::Dialect dialect, std::string data, std::optional<std::string> name = std::nullopt) {
  auto steps = events::parse_event(dialect, {.data = std::move(data), .event = std::move(name)});
  if (!steps) {
    EXPECT_EQ(steps.error().kind, llm::LlmError::Kind::Provider);
    return "error: " + steps.error().message;
  }
  return describe(*steps);
}

}  // namespace

// Only the first choice is read. A tool call element with a string id or name gives a "call" step,
// one with nothing but non-empty arguments gives "args", and one with neither gives nothing. An id
// of 5 or a null name counts as absent, which is why the last case is "args 0 x". Empty data is an
// event without steps, not an error.
TEST(ParseEvent, OpenAiChunks) {
  const struct { std::string data; std::string_view steps; } cases[] = {
      {"", ""},
      {"  \n ", ""},
      {"[DONE]", "finish other"},
      {R"({"choices":[{"delta":{"content":"Hel"},"finish_reason":null}]})", "text Hel"},
      {R"({"choices":[{"delta":{"content":""}}]})", ""},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", "text a"},
      {R"({"choices":[]})", ""},
      {R"([1,2])", ""},
      {R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "finish tool_calls"},
      // Text, then calls in array order, then the finish, whatever order the keys came in.
      {R"({"choices":[{"finish_reason":"stop","delta":{"tool_calls":[{"index":1,"id":"c1","function":{"name":"notes","arguments":"{"}}],"content":"ok"}}]})",
       "text ok | call 1 id=c1 name=notes args={ | finish stop"},
      // Missing or unusable index: the element's position stands in.
      {R"({"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"x"}},{"index":-1,"function":{"arguments":"{}"}},{"index":"2","function":{"arguments":"1"}}]}}]})",
       "call 0 id=a name=x args= | args 1 {} | args 2 1"},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":""}},{"index":3,"type":"function"}]}}]})",
       ""},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":5,"function":{"name":null,"arguments":"x"}}]}}]})",
       "args 0 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, c.data), c.steps) << c.data;
}

// An error outranks any choices beside it, so the text "x" is not handed out. The message may sit
// in an object or be the error itself; when neither gives a text, a fixed sentence stands in.
TEST(ParseEvent, OpenAiErrorsFailEvenBesideChoices) {
  const struct { std::string data; std::string_view message; } cases[] = {
      {R"({"error":{"message":"rate limited"},"choices":[{"delta":{"content":"x"}}]})", "rate limited"},
      {R"({"error":"plain text"})", "plain text"},
      {R"({"error":{"code":42}})", "the provider reported an error mid-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, c.data), "error: " + std::string(c.message)) << c.data;
  }
}

// An empty tool input gives no arguments: the real ones follow as partial_json pieces, and a
// leading {} would spoil the text they add up to. A missing or negative index becomes 0.
// message_stop gives "finish other" even though message_delta has already given the real reason,
// so one reply can yield two finishes. Unknown event types are passed over without an error.
TEST(ParseEvent, AnthropicEvents) {
  const struct { std::string data; std::optional<std::string> name; std::string_view steps; } cases[] = {
      {R"({"type":"message_start","message":{"id":"m"}})", "message_start", ""},
      {R"({"type":"ping"})", "ping", ""},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})", {}, ""},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"Hi"}})", {}, "text Hi"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"there"}})", {}, "text there"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}})", {}, ""},
      {R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_1","name":"notes","input":{}}})",
       {}, "call 2 id=toolu_1 name=notes args="},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":{"b":1,"a":"x"}}})",
       {}, R"(call 1 id=t name=n args={"a":"x","b":1})"},
      {R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"n"}})", {}, "call 0 id= name=n args="},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"p\":"}})", {},
       R"(args 2 {"p":)"},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":""}})", {}, ""},
      {R"({"type":"content_block_stop","index":2})", {}, "end 2"},
      {R"({"type":"content_block_stop","index":-3})", {}, "end 0"},
      {R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})", {}, "finish tool_calls"},
      {R"({"type":"message_delta","delta":{"stop_reason":null},"usage":{}})", {}, ""},
      {R"({"type":"message_stop"})", {}, "finish other"},
      {R"({"type":"brand_new_kind","index":0})", {}, ""},
      // Without its own "type" the event is classified by its event name.
      {R"({"index":4})", "content_block_stop", "end 4"},
      {R"({"type":7,"index":4})", "content_block_stop", "end 4"},
      {R"({"delta":{"text":"x"}})", {}, ""},
  };
  // The event name is passed along as well, but it decides only where the data has no string
  // "type" of its own; a type of 7 counts as none.
  for (const auto& c : cases) EXPECT_EQ(parse(llm::Dialect::Anthropic, c.data, c.name), c.steps) << c.data;
}

// The event name alone is enough to make an event an error: the last case has no "type" and still
// yields "busy".
TEST(ParseEvent, AnthropicErrors) {
  const struct { std::string data; std::optional<std::string> name; std::string_view message; } cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", {}, "Overloaded"},
      {R"({"type":"error"})", {}, "the provider reported an error mid-stream"},
      {R"({"error":"busy"})", "error", "busy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(llm::Dialect::Anthropic, c.data, c.name), "error: " + std::string(c.message)) << c.data;
  }
}

TEST(ParseEvent, DataThatIsNotJsonIsAProviderError) {
  for (auto dialect : {llm::Dialect::OpenAiCompatible, llm::Dialect::Anthropic}) {
    // Three kinds of fault: a value cut short, plain words, and a complete object with something
    // after it. In the last one the valid beginning must not be accepted.
    for (std::string data : {R"({"choices":)", "hello", R"({"a":1} x)"}) {
      auto steps = events::parse_event(dialect, {.data = data});
      ASSERT_FALSE(steps) << data;
      EXPECT_EQ(steps.error().kind, llm::LlmError::Kind::Provider);
      EXPECT_TRUE(steps.error().message.starts_with("provider sent a stream event that is not JSON: "))
          << steps.error().message;
    }
  }
  // Only the OpenAI-compatible dialect knows the end marker.
  EXPECT_FALSE(events::parse_event(llm::Dialect::Anthropic, {.data = "[DONE]"}));
}

// Both dialects' words share one table, so "stop" and "end_turn" give the same reason. Matching is
// exact, which sends "STOP" to Other, as it does the empty text and words with no reason of their
// own.
TEST(FinishReason, ParsesExactTexts) {
  const struct { std::string_view text; events::FinishReason reason; } cases[] = {
      {"stop", events::FinishReason::Stop},         {"end_turn", events::FinishReason::Stop},
      {"stop_sequence", events::FinishReason::Stop}, {"tool_calls", events::FinishReason::ToolCalls},
      {"tool_use", events::FinishReason::ToolCalls}, {"function_call", events::FinishReason::ToolCalls},
      {"length", events::FinishReason::Length},     {"max_tokens", events::FinishReason::Length},
      {"STOP", events::FinishReason::Other},         {"", events::FinishReason::Other},
      {"content_filter", events::FinishReason::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(events::parse_finish_reason(c.text), c.reason) << c.text;
}

// Escapes are decoded, "-0" is the integer 0 and 1.0 is no index; of two equal keys the last counts.
TEST(ParseEvent, ReadsEscapesNumbersAndRepeatedKeys) {
  const struct { std::string data; std::string_view steps; } cases[] = {
      {R"({"choices":[{"delta":{"content":"caf\u00e9 \ud83d\ude00\n"}}]})", "text caf\xC3\xA9 \xF0\x9F\x98\x80\n"},
      {R"({"choices":[{"delta":{"content":"first","content":"second"}}]})", "text second"},
      {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}],"usage":{"t":1.5e3}})", "text x | finish stop"},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":-0,"function":{"arguments":"a"}}]}}]})", "args 0 a"},
      {R"({"choices":[{"delta":{"tool_calls":[{"id":"p","index":1.0,"function":{}}]}}]})", "call 0 id=p name= args="},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551615,"function":{"arguments":"a"}}]}}]})",
       "args 18446744073709551615 a"},
      {R"({"ch\u006fices":[{"delta":{"content":"escaped key"}}]})", "text escaped key"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, c.data), c.steps) << c.data;
}

// A null error is treated as absent, wherever the key stands, so the choices beside it are still
// read.
TEST(ParseEvent, OpenAiNullErrorIsNoError) {
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, R"({"error":null,"choices":[{"delta":{"content":"x"}}]})"), "text x");
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, R"({"choices":[],"error":null})"), "");
}

// A tool's input nested far deeper than anyone writes used to crash the program when it was
// written back out as the call's arguments; past 128 levels it is an event that is not JSON.
TEST(ParseEvent, RefusesNestingDeeperThan128Levels) {
  const auto tool_start = [](std::size_t depth) {
    return R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":{"a":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}}";
  };
  // The input object sits at level 3, so 125 arrays inside it reach 128.
  EXPECT_EQ(parse(llm::Dialect::Anthropic, tool_start(125)),
            "call 1 id=t name=n args={\"a\":" + std::string(125, '[') + std::string(125, ']') + "}");
  // 126 is the first depth over the limit, since 3 + 126 = 129. 75,000 is deep enough to show that
  // the refusal comes before any recursion over the value.
  for (std::size_t depth : {126, 75'000}) {
    EXPECT_EQ(parse(llm::Dialect::Anthropic, tool_start(depth)),
              "error: provider sent a stream event that is not JSON: nesting is deeper than 128 levels")
        << depth;
  }
  // The nesting sits in "usage", which gives no steps, and the event is refused all the same: the
  // text "x" before it must not get out.
  const std::string deep_chunk = R"({"choices":[{"delta":{"content":"x"}}],"usage":)" + std::string(200, '[') +
                                 std::string(200, ']') + "}";
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, deep_chunk),
            "error: provider sent a stream event that is not JSON: nesting is deeper than 128 levels");
}

// Whatever is not one JSON value is refused, also where a laxer reader would read on: after a
// NUL, past a byte-order mark.
TEST(ParseEvent, RefusesWhatIsNotOneJsonValue) {
  // Several entries pair an integer beyond 64 bits, which is allowed, with a real fault: a leading
  // zero, a point with no digits after it, or an exponent too large for a double. Tolerance for
  // long integers must not let those through. The byte strings are a broken UTF-8 sequence and an
  // encoded surrogate. The texts with a NUL are given their length, since a plain literal would
  // end at the NUL.
  const std::string texts[] = {
      "{",          R"({"a":1,})",  "[1,]",          R"({"a" 1})",       "{a:1}",             "01",
      "1.",         R"("\x")",      R"("\u12")",     R"("\uDC00")",      R"("\uD800\u0041")", "\"a\nb\"",
      "tru",        "[1] [2]",      R"({"a":1}})",   "'a'",              "\"\xC3(\"",        "\"\xED\xA0\x80\"",
      "+1",         "2e308",        "[.5]",          "[NaN]",
      R"({"choices":[{"index":1e400}]})",
      "018446744073709551616",      "[-18446744073709551616.]",       "\xEF\xBB\xBF{}",
      "[123456789012345678901234,1e12345678901234567890]",
      std::string("[1]\0", 4),      std::string("{\"a\":\0 1}", 9),
  };
  for (const std::string& text : texts) {
    // Both dialects must refuse each text, including those with no field that either of them
    // reads.
    for (auto dialect : {llm::Dialect::OpenAiCompatible, llm::Dialect::Anthropic}) {
      auto steps = events::parse_event(dialect, {.data = text});
      ASSERT_FALSE(steps) << text;
      EXPECT_TRUE(steps.error().message.starts_with("provider sent a stream event that is not JSON: ")) << text;
    }
  }
  // Where the capped reader finds the fault too, its words say where.
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, std::string("[1]\0", 4)),
            "error: provider sent a stream event that is not JSON: parse error at line 1, column 4: a NUL byte is not "
            "JSON text (a string writes it as \\u0000)");
}

// JSON sets no width on an integer: one beyond 64 bits is read as the double it is nearest, in a
// field that is read or one that is not, and never inside a string.
TEST(ParseEvent, ReadsIntegersBeyond64Bits) {
  // Two integers just or far outside 64 bits, a plain fraction, and a string of digits that must
  // stay a string. As a tool's input these values are written back out, so a changed one would be
  // visible.
  const std::string input = R"({"big":123456789012345678901234,"low":-9223372036854775809,"f":1.5e3,"s":"99999999999999999999"})";
  // The numbers stand in fields that are read, in fields that are ignored, and inside a string
  // after an escaped quote, where they must stay text. 18446744073709551616 is one more than the
  // largest unsigned 64-bit value, so the call takes its position 0 as the index. The array case
  // only has to be accepted: it is no object and gives no steps.
  const struct { llm::Dialect dialect; std::string data; std::string steps; } cases[] = {
      {llm::Dialect::OpenAiCompatible, R"({"created":123456789012345678901234,"choices":[{"delta":{"content":"hi"}}]})", "text hi"},
      {llm::Dialect::OpenAiCompatible,
       R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}],"usage":{"prompt_tokens":-9223372036854775809,"completion_tokens":18446744073709551616}})",
       "text x | finish stop"},
      {llm::Dialect::OpenAiCompatible,
       R"({"created":-123456789012345678901234,"choices":[{"delta":{"content":"n=\"123456789012345678901234\\"}}]})",
       R"(text n="123456789012345678901234\)"},
      // An index no unsigned integer holds is no index: the call's position stands in.
      {llm::Dialect::OpenAiCompatible,
       R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551616,"id":"c","function":{"name":"f"}}]}}]})",
       "call 0 id=c name=f args="},
      {llm::Dialect::OpenAiCompatible, "[-9223372036854775808,18446744073709551615,99999999999999999999e-1]", ""},
      // A fraction's or an exponent's long run of digits is no integer of its own.
      {llm::Dialect::OpenAiCompatible,
       R"({"created":123456789012345678901234,"t":0.123456789012345678901234,"e":12345678901234567890123E-5,"choices":[{"delta":{"content":"hi"}}]})",
       "text hi"},
      {llm::Dialect::Anthropic, R"({"type":"message_start","message":{"usage":{"input_tokens":123456789012345678901234}}})", ""},
      {llm::Dialect::Anthropic, R"({"type":"content_block_delta","index":123456789012345678901234,"delta":{"text":"hi"}})",
       "text hi"},
      {llm::Dialect::Anthropic, R"({"type":"content_block_stop","index":-18446744073709551616})", "end 0"},
      {llm::Dialect::Anthropic,
       R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t","name":"n","input":)" + input + "}}",
       "call 2 id=t name=n args=" + nlohmann::json::parse(input).dump()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.dialect, c.data), c.steps) << c.data;
}

// The capped reader's 128 levels hold whatever sits at the deepest, and one level more is refused
// whether or not it is empty.
TEST(ParseEvent, ReadsEventsAsDeepAsTheCappedReaderAllows) {
  // Wraps `inner` in the given number of arrays. Each object or array around or inside it is one
  // level more; a number adds none.
  const auto nested = [](std::size_t arrays, std::string_view inner) {
    return std::string(arrays, '[') + std::string(inner) + std::string(arrays, ']');
  };
  const std::string too_deep = "error: provider sent a stream event that is not JSON: nesting is deeper than 128 levels";
  const std::string delta = R"({"type":"content_block_delta","index":0,"delta":{"text":"hi"}})";
  // Both wrappers put the value inside the event's own object, which is level 1. So
  // usage(nested(126, {"a":1})) reaches 1 + 126 + 1 = 128 and is read, while 127 arrays around an
  // empty {} make 129 and are refused.
  const auto usage = [](std::string_view value) { return R"({"choices":[{"delta":{"content":"x"}}],"usage":)" + std::string(value) + "}"; };
  const auto pad = [](std::string_view value) { return R"({"type":"content_block_delta","index":0,"delta":{"text":"hi"},"pad":)" + std::string(value) + "}"; };
  // An empty result means accepted without steps: in the first two cases the outermost value is an
  // array, so the event inside it is not looked for. The accepted cases in the other rows still
  // hand out their text, which shows that the deep part did not disturb the rest.
  const struct { llm::Dialect dialect; std::string data; std::string steps; } cases[] = {
      {llm::Dialect::Anthropic, nested(126, delta), ""},  // the delta's own object is the 128th level
      {llm::Dialect::Anthropic, nested(127, R"({"type":"message_stop"})"), ""},
      {llm::Dialect::Anthropic, pad(nested(126, "[1]")), "text hi"},
      {llm::Dialect::Anthropic, pad(nested(126, "[{}]")), too_deep},
      {llm::Dialect::Anthropic, nested(127, delta), too_deep},
      {llm::Dialect::OpenAiCompatible, usage(nested(126, R"({"a":1})")), "text x"},
      {llm::Dialect::OpenAiCompatible, usage(nested(127, "{}")), too_deep},
      {llm::Dialect::OpenAiCompatible, usage(nested(127, "[]")), too_deep},
      {llm::Dialect::OpenAiCompatible, usage(nested(128, "1")), too_deep},
      {llm::Dialect::OpenAiCompatible, usage(nested(126, "123456789012345678901234")), "text x"},
  };
  // Only the first 200 characters of the data are shown on failure, as the rest is mostly
  // brackets.
  for (const auto& c : cases) EXPECT_EQ(parse(c.dialect, c.data), c.steps) << c.data.substr(0, 200);
}

// A tool's first input goes out as every value the system writes: keys sorted, the last of two
// equal keys, numbers and strings in nlohmann's own forms.
TEST(ParseEvent, WritesAToolsFirstInputAsTheSystemWritesJson) {
  // Holds the forms where two JSON writers could differ: 1e2, 1.0, -0, the largest unsigned
  // integer, an escaped quote, a repeated key whose last value 2 must win, and keys out of order.
  const std::string input =
      R"({"z":[1.5,-2,1e2,0.1,1.0,-0,18446744073709551615,true,null,"a\"b\u00e9\n"],"a":{"k":1,"k":2},"m":{}})";
  const std::string event = R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t",)"
                            R"("name":"n","input":)" + input + "}}";
  // The expected text comes from nlohmann itself and is not spelled out, so the test demands
  // agreement with that library whatever form it gives a number.
  EXPECT_EQ(parse(llm::Dialect::Anthropic, event), "call 1 id=t name=n args=" + nlohmann::json::parse(input).dump());
}

// The parser starts small and grows to the largest event it meets, at the same depth cap.
TEST(ParseEvent, ReadsAnEventLargerThanAnyBefore) {
  // 200,000 characters make this event far larger than the others in the file, so the text must
  // come back whole after the parser has grown.
  const std::string piece(200'000, 'x');
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, R"({"choices":[{"delta":{"content":")" + piece + R"("}}]})"),
            "text " + piece);
  // The long "pad" comes before the nesting, so the depth limit has to hold at the larger size as
  // well. The event's object and 129 arrays make 130 levels.
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, R"({"choices":[{"delta":{"content":"a"}}],"pad":")" + piece +
                                                      R"(","usage":)" + std::string(129, '[') + std::string(129, ']') + "}"),
            "error: provider sent a stream event that is not JSON: nesting is deeper than 128 levels");
  // A small event straight after the refused one must be read normally: neither the growth nor the
  // failure may leave anything behind.
  EXPECT_EQ(parse(llm::Dialect::OpenAiCompatible, R"({"choices":[{"delta":{"content":"a"}}]})"), "text a");
}

// A reader keeps one vector across a stream: each event leaves only its own steps in it.
TEST(ParseEvent, OneVectorHoldsEachEventsOwnSteps) {
  // The order matters: the empty event follows one that left two steps. If the vector were not
  // emptied for an event without steps, "text b | args 0 x" would appear again.
  const struct { std::string data; std::string_view steps; } stream[] = {
      {R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]})", "text a | finish stop"},
      {R"({"choices":[{"delta":{"content":"b","tool_calls":[{"index":-0,"function":{"arguments":"x"}}]}}]})",
       "text b | args 0 x"},
      {"", ""},
      {R"({"choices":[]})", ""},
      {"[DONE]", "finish other"},
  };
  std::vector<events::StreamStep> steps;
  for (const auto& event : stream) {
    // The vector is handed over as it is, without being cleared here, so emptying it is up to
    // parse_event.
    ASSERT_TRUE(events::parse_event(llm::Dialect::OpenAiCompatible, {.data = event.data}, steps)) << event.data;
    EXPECT_EQ(describe(steps), event.steps) << event.data;
  }
}

// The event reader's data is parsed where it lies, and its storage is reused: past the end of a
// short event lie the bytes of a longer one before it, which must never be read as its own.
TEST(ParseEvent, ReadsAnEventInPlaceAsItReadsACopy) {
  const std::string long_event = R"({"choices":[{"delta":{"content":"a long piece of text"}}]})";
  // Short and broken events follow longer ones on purpose. The second is the first without its
  // last brace, and that brace may still lie in the storage just past the end; reading one byte
  // too far would turn an error into a valid event.
  const std::string stream[] = {
      long_event,
      long_event.substr(0, long_event.size() - 1),  // the old bytes would close it
      R"({"choices":[{"delta":{"content":"a"}}]})",
      R"({"choices":[{"delta":{"content":"a long)",  // the old bytes would end the string
      R"({"choices":[{"delta":{"content":"a long piece of text"}}]}})",
      "{", "01", R"({"a":1})", "tru", std::string("[1]\0", 4), "18446744073709551616", "",
  };
  // Errors are described with their full message, so the two readings must agree on the wording
  // and position of a fault as well as on the steps.
  const auto described = [](const llm::Result<std::vector<events::StreamStep>>& steps) {
    return steps ? describe(*steps) : "error: " + steps.error().message;
  };
  llm::sse::SseDecoder decoder;
  // From the second round on, even the first events are read over storage that earlier ones have
  // used and enlarged.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& data : stream) {
      decoder.feed("data: " + data + "\n\n");
      const llm::sse::SseItem* item = decoder.next_in_place();
      // Two things are checked: that the decoder has an item ready, and that the item is an event
      // and not a failure.
      ASSERT_TRUE(item && *item) << data;
      const llm::sse::SseEvent& event = **item;
      ASSERT_EQ(event.data, data);
      // Each event, short or long, must have at least DATA_PADDING bytes of spare capacity behind
      // its data.
      ASSERT_GE(event.data.capacity() - event.data.size(), llm::sse::DATA_PADDING);
      // Built from pointer and size, so the copy has storage of its own, without an older event's
      // bytes behind it, and keeps a NUL inside the data. It is the reference for the reading in
      // place.
      const llm::sse::SseEvent copy{.data = std::string(event.data.data(), event.data.size()), .event = event.event};
      for (auto dialect : {llm::Dialect::OpenAiCompatible, llm::Dialect::Anthropic}) {
        EXPECT_EQ(described(events::parse_event(dialect, event)), described(events::parse_event(dialect, copy))) << data;
      }
    }
  }
}
