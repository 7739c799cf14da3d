// Every reader of outside JSON, side by side: the one test program that links them all. A NUL
// byte is never JSON text, wherever it stands; one reader taking it for the end of its input
// once let an event carry an error, or garbage, past it unseen.
#include "core/json/parse.h"
#include "core/json/strict_value.h"
#include "desktop_commands/args.h"
#include "llm/credentials/credential_file.h"
#include "llm/provider/events.h"
#include "llm/tools/tool_call.h"
#include "surface/backend/wire.h"
#include "surface/manifest/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The reader's refusal, or none when it read the text.
using JsonReader = std::function<std::optional<std::string>(std::string_view)>;

template <class R>
std::optional<std::string> refusal_of(const R& read) {
  if (read) return std::nullopt;
  if constexpr (requires { read.error().message; }) return read.error().message;
  else return std::string(read.error());
}

std::optional<std::string> strict_refusal_of(std::string_view text) {
  auto read = core::json::strict::parse(text);
  return read ? std::nullopt : std::optional(read.error().text());
}

constexpr std::string_view VALID_MANIFEST =
    R"({"id":"demo","name":"Demo","version":"1","entry":"index.html","contributes":[{"slot":"nav","title":"Demo","icon":"generic"}]})";

TEST(JsonReaders, RefuseANulBeforeInsideOrAfterTheValue) {
  const struct {
    std::string_view name;
    std::string_view valid;
    JsonReader read;
  } readers[] = {
      {"core::json::parse", R"({"a":"b"})", [](auto text) { return refusal_of(core::json::parse(text)); }},
      {"strict::parse", R"({"a":"b"})", strict_refusal_of},
      {"openai event", R"({"choices":[{"delta":{"content":"Hello"}}]})",
       [](auto text) {
         return refusal_of(llm::provider::events::parse_event(llm::Dialect::OpenAiCompatible, {.data = std::string(text)}));
       }},
      {"anthropic event", R"({"type":"content_block_delta","index":0,"delta":{"text":"Hello"}})",
       [](auto text) {
         return refusal_of(llm::provider::events::parse_event(llm::Dialect::Anthropic, {.data = std::string(text)}));
       }},
      {"tool-call arguments", R"({"path":"a"})",
       [](auto text) {
         return refusal_of(llm::tools::ToolCall{.id = "c", .name = "notes", .arguments = std::string(text)}.arguments_json());
       }},
      {"backend answer", R"({"id":1,"result":"ok"})", [](auto text) { return refusal_of(surface::backend::wire::parse_line(text)); }},
      {"bridge message", R"({"threadId":"t"})", [](auto text) { return refusal_of(desktop_commands::parse_message(text)); }},
      {"credential file", R"({"kind":"api_key","key":"sk-1"})",
       [](auto text) { return refusal_of(llm::credentials::parse_credential_file(text)); }},
      {"manifest", VALID_MANIFEST, [](auto text) { return refusal_of(surface::manifest::parse_manifest(text, "/b/surface.json")); }},
  };
  for (const auto& reader : readers) {
    const std::string valid(reader.valid);
    ASSERT_EQ(reader.read(valid), std::nullopt) << reader.name;
    const std::string nul(1, '\0');
    const std::size_t colon = valid.find(':') + 1;
    const std::string texts[] = {
        nul + valid,                                 // before
        valid.substr(0, colon) + nul + valid.substr(colon),  // between two of its tokens
        valid.substr(0, 2) + nul + valid.substr(2),  // inside its first key
        valid + nul,                                 // after
        valid + nul + R"({"error":{"message":"quota exceeded"}})",
        valid + nul + " this is not JSON",
    };
    for (const std::string& text : texts) {
      EXPECT_NE(reader.read(text), std::nullopt) << reader.name << ": NUL at " << text.find('\0');
    }
  }
}

}  // namespace
