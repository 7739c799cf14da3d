#include "llm/provider/text_shape.h"

#include "llm/provider/events.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

namespace events = llm::provider::events;

// What parse_event makes of an event: its one text, or none for anything else.
std::optional<std::string> parsed_text(llm::Dialect dialect, std::string_view data, const std::optional<std::string>& name) {
  auto steps = events::parse_event(dialect, llm::sse::SseEvent{.data = std::string(data), .event = name});
  if (!steps || steps->size() != 1 || !std::holds_alternative<events::Text>(steps->front())) return std::nullopt;
  return std::get<events::Text>(steps->front()).text;
}

std::string text_event(std::string_view text) {
  return R"({"choices":[{"delta":{"content":")" + std::string(text) + R"("}}]})";
}

// A shape may only read an event as the one text parse_event finds in it; it must read the plain
// texts of the events it was learnt from, and must not be taught by a string in another place
// that holds the same text: a key, a value the reader tests, or quotes around structure.
TEST(TextShape, ReadsOnlyWhatParseEventReads) {
  const struct {
    llm::Dialect dialect;
    std::optional<std::string> name;
    std::string learnt_from, text;
    std::vector<std::pair<std::string, bool>> events;  // and whether the shape reads it
  } cases[] = {
      {llm::Dialect::OpenAiCompatible, std::nullopt, R"({"choices":[{"index":0,"delta":{"content":" the"}}]})", " the",
       {{R"({"choices":[{"index":0,"delta":{"content":" model"}}]})", true},
        {R"({"choices":[{"index":0,"delta":{"content":"caf\u00e9"}}]})", false},
        {"{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"caf\xc3\xa9\"}}]}", true},
        {R"({"choices":[{"index":0,"delta":{"content":""}}]})", false},
        {R"({"choices":[{"index":0,"delta":{"content":"a\"b"}}]})", false},
        {"{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a\x01\"}}]}", false},
        {"{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a\xc3\"}}]}", false},
        {R"({"choices":[{"index":0,"delta":{"content":"a"}}]}})", false},
        {R"({"choices":[{"index":1,"delta":{"content":"a"}}]})", false},
        {R"({"choices":[{"index":0,"delta":{"content":"a","b":"c"}}]})", false}}},
      {llm::Dialect::Anthropic, "content_block_delta",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})", "Hi",
       {{R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" there"}})", true}}},
      // The same text as quotes around structure: `"},{"` ends one string and opens the next.
      {llm::Dialect::OpenAiCompatible, std::nullopt,
       R"({"a":[{"k":"v"},{"k2":"w"}],"choices":[{"delta":{"content":"},{"}}]})", "},{",
       {{R"({"a":[{"k":"v"x"k2":"w"}],"choices":[{"delta":{"content":"},{"}}]})", false},
        {R"({"a":[{"k":"v"},{"k2":"w"}],"choices":[{"delta":{"content":"ok"}}]})", true}}},
      // The same text as a key, which decides which value is the text.
      {llm::Dialect::OpenAiCompatible, std::nullopt, R"({"choices":[{"delta":{"a":"content","content":"a"}}]})", "a",
       {{R"({"choices":[{"delta":{"zz":"content","content":"a"}}]})", false},
        {R"({"choices":[{"delta":{"a":"content","content":"b"}}]})", true}}},
      // The same text as the event's type, which decides where the text is read from.
      {llm::Dialect::Anthropic, std::nullopt,
       R"({"type":"content_block_start","content_block":{"text":"content_block_start"},"delta":{"text":"content_block_delta"}})",
       "content_block_start",
       {{R"({"type":"zz","content_block":{"text":"content_block_start"},"delta":{"text":"content_block_delta"}})", false},
        {R"({"type":"content_block_start","content_block":{"text":"zz"},"delta":{"text":"content_block_delta"}})", true}}},
      // An event too large to be worth a probe of twice its size teaches nothing.
      {llm::Dialect::OpenAiCompatible, std::nullopt, text_event(std::string(20000, 'a')), std::string(20000, 'a'),
       {{text_event("b"), false}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(parsed_text(c.dialect, c.learnt_from, c.name), c.text) << c.learnt_from;
    llm::provider::TextShape shape;
    shape.learn(c.learnt_from, c.name, c.text, [&](std::string_view data, std::string_view text) {
      return parsed_text(c.dialect, data, c.name) == std::string(text);
    });
    for (const auto& [data, read] : c.events) {
      const auto text = shape.text_of(data, c.name);
      EXPECT_EQ(text.has_value(), read) << data;
      if (text) {
        EXPECT_EQ(parsed_text(c.dialect, data, c.name), std::string(*text)) << data;
      }
    }
    // The event name is part of the shape.
    EXPECT_FALSE(shape.text_of(c.learnt_from, "other"));
  }
}

}  // namespace
