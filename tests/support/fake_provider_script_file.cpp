// Reads fake-provider scripts from JSON: presets map onto the ready-made replies, raw replies
// give byte-level control.
#include "support/fake_provider_script_file.h"

#include "support/fake_provider_scripts.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace test_support {
namespace {

using nlohmann::json;

// A missing key gives an empty list, so a text preset without "pieces" streams no text chunks. A
// key that is present but is not an array of strings throws a json exception, which
// reply_from_json rewraps.
std::vector<std::string> texts(const json& declaration, const char* key) {
  if (!declaration.contains(key)) return {};
  return declaration.at(key).get<std::vector<std::string>>();
}

std::vector<scripts::StreamedCall> calls_of(const json& declaration) {
  std::vector<scripts::StreamedCall> calls;
  // "id" and "name" are required, since at() throws without them. "arguments" is a list of string
  // fragments to stream, not a JSON object, and leaving it out gives a call with no argument
  // pieces.
  for (const auto& call : declaration.value("calls", json::array()))
    calls.push_back({.id = call.at("id").get<std::string>(),
                     .name = call.at("name").get<std::string>(),
                     .argument_pieces = call.value("arguments", std::vector<std::string>{})});
  return calls;
}

FakeEnd end_of(const std::string& word) {
  static const std::map<std::string, FakeEnd> ends = {
      {"clean", FakeEnd::Clean}, {"abrupt", FakeEnd::Abrupt}, {"reset", FakeEnd::Reset}, {"hang", FakeEnd::Hang}};
  if (auto found = ends.find(word); found != ends.end()) return found->second;
  // This is not a json::exception, so it passes through the catch blocks below unchanged and
  // without their "bad fake reply" prefix.
  throw std::invalid_argument("unknown end '" + word + "'");
}

scripts::SseStyle style_of(const json& declaration) {
  // Without "style" the lookups run on an empty object, so each field takes its fallback; those
  // fallbacks match the member defaults of SseStyle.
  const json style = declaration.value("style", json::object());
  return {.line_end = style.value("line_end", std::string("\n")),
          .byte_order_mark = style.value("byte_order_mark", false),
          .comments = style.value("comments", false),
          .pings = style.value("pings", false),
          .pause = std::chrono::milliseconds(style.value("pause_ms", 0)),
          .end = end_of(style.value("end", std::string("clean")))};
}

FakeReply preset(const json& declaration) {
  using namespace scripts;
  // Each entry reads its own fields from the same declaration that named the preset. Only the
  // entries that call style_of react to "style"; anthropic_error_midstream, for one, leaves it
  // unread.
  static const std::map<std::string, std::function<FakeReply(const json&)>> presets = {
      {"openai_text", [](const json& s) { return openai_text(texts(s, "pieces"), s.value("finish", "stop"), style_of(s)); }},
      {"openai_tool_calls", [](const json& s) { return openai_tool_calls(calls_of(s), s.value("text", ""), style_of(s)); }},
      {"anthropic_text",
       [](const json& s) { return anthropic_text(texts(s, "pieces"), s.value("stop_reason", "end_turn"), style_of(s)); }},
      {"anthropic_tool_use", [](const json& s) { return anthropic_tool_use(calls_of(s), s.value("text", ""), style_of(s)); }},
      {"anthropic_error_midstream",
       [](const json& s) { return anthropic_error_midstream(texts(s, "pieces"), s.value("message", "Overloaded")); }},
      {"http_error", [](const json& s) { return http_error(s.at("status").get<std::uint16_t>(), s.value("body", "")); }},
      {"unauthorized_quoting_key", [](const json& s) { return unauthorized_quoting_key(s.at("key").get<std::string>()); }},
      {"openai_models", [](const json& s) { return openai_models(texts(s, "ids")); }},
      {"anthropic_models",
       [](const json& s) {
         // Each model is a two-element array, so "models": [["m1", "Model One"]] gives the id m1
         // with the display name Model One.
         return anthropic_models(s.value("models", std::vector<std::pair<std::string, std::string>>{}));
       }},
      {"named_models", [](const json& s) { return named_models(texts(s, "names")); }},
      {"silent", [](const json&) { return silent(); }},
  };
  const auto name = declaration.at("preset").get<std::string>();
  auto found = presets.find(name);
  if (found == presets.end()) throw std::invalid_argument("unknown preset '" + name + "'");
  return found->second(declaration);
}

// The words are matched exactly, case included; anything else throws and names the word.
FakeFraming framing_of(const std::string& word) {
  static const std::map<std::string, FakeFraming> framings = {{"chunked", FakeFraming::Chunked},
                                                              {"close", FakeFraming::CloseDelimited},
                                                              {"length", FakeFraming::ContentLength},
                                                              {"raw", FakeFraming::Raw}};
  if (auto found = framings.find(word); found != framings.end()) return found->second;
  throw std::invalid_argument("unknown framing '" + word + "'");
}

// Every field is optional: an empty object becomes a chunked 200 reply with no headers, no delay,
// no body and a clean end.
FakeReply raw(const json& declaration) {
  FakeReply reply{.status = declaration.value("status", std::uint16_t{200}),
                  .headers = declaration.value("headers", std::vector<std::pair<std::string, std::string>>{}),
                  .head_delay = std::chrono::milliseconds(declaration.value("head_delay_ms", 0)),
                  .framing = framing_of(declaration.value("framing", std::string("chunked"))),
                  .end = end_of(declaration.value("end", std::string("clean")))};
  for (const auto& write : declaration.value("body", json::array())) {
    // A plain string is short for a write without a pause. The body ["abc", {"bytes": "def",
    // "pause_ms": 50}] becomes two writes, the second with a pause_before of 50 ms.
    if (write.is_string()) {
      reply.body.push_back({.bytes = write.get<std::string>()});
    } else {
      reply.body.push_back({.bytes = write.at("bytes").get<std::string>(),
                            .pause_before = std::chrono::milliseconds(write.value("pause_ms", 0))});
    }
  }
  return reply;
}

}  // namespace

// "preset" decides the form. When it is present, raw fields such as "status" or "body" count only
// if that preset reads them, as http_error does.
FakeReply reply_from_json(const json& declaration) {
  try {
    return declaration.contains("preset") ? preset(declaration) : raw(declaration);
  } catch (const json::exception& error) {
    throw std::invalid_argument(std::string("bad fake reply: ") + error.what());
  }
}

// Replies are registered one by one in the order listed, so an error partway leaves the earlier
// ones on the provider. Errors inside a reply arrive here already converted to
// std::invalid_argument, so this catch only adds its prefix to failures in the route fields around
// them.
void load_script(FakeProvider& provider, const json& script) {
  try {
    for (const auto& route : script.at("routes")) {
      for (const auto& reply : route.at("replies"))
        provider.on(route.at("method").get<std::string>(), route.at("path").get<std::string>(), reply_from_json(reply));
    }
  } catch (const json::exception& error) {
    throw std::invalid_argument(std::string("bad fake script: ") + error.what());
  }
}

// Every inner list is a pair that starts with a string, which is what makes nlohmann::json build
// an object here; an entry of another shape would turn the whole value into an array.
json request_to_json(const RecordedRequest& request) {
  return {{"method", request.method}, {"target", request.target}, {"header_lines", request.header_lines}, {"body", request.body}};
}

}  // namespace test_support
