// Every bridge command's arguments, key by key in reading order: the refusal for the first key
// left out, and for the first key of the wrong type, while the keys before it are well formed.
#include "desktop_commands/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Each kind picks two values: the one from well_formed that lets reading go on to the next key,
// and the one from ill_typed that stops it. A new kind needs a case in both switches; without one
// it would fall through to null and to no wrong value, and its type check would be skipped.
enum class Kind { Text, OptionalText, Flag, U32, Texts, Any, Turns, BackendRequest };

struct Key {
  std::string_view name;
  Kind kind;
};

struct CommandKeys {
  std::string_view command;
  // The list does not own its keys. Their backing array lives as long as COMMANDS because the rows
  // are initialised in place there; a list made in a function would dangle once that function
  // returned.
  std::initializer_list<Key> keys;
};

nlohmann::json well_formed(Kind kind) {
  switch (kind) {
    case Kind::Text: return "x";
    // Null, not text, so that each later key is also reached past an optional one that holds
    // nothing.
    case Kind::OptionalText: return nullptr;
    case Kind::Flag: return true;
    case Kind::U32: return 1;
    case Kind::Texts: return nlohmann::json::array();
    case Kind::Any: return nlohmann::json::object();
    case Kind::Turns: return nlohmann::json::array();
    // The nested braces make an object, {"method":"m"}, not an array of two strings.
    case Kind::BackendRequest: return {{"method", "m"}};
  }
  return nullptr;
}

// The value of the wrong type and how the refusal names it; none for a key that takes anything.
std::optional<std::pair<nlohmann::json, std::string_view>> ill_typed(Kind kind) {
  switch (kind) {
    case Kind::Text:
    // Optional covers null only: a number is refused in the same words as for a required text.
    case Kind::OptionalText: return std::pair{nlohmann::json(5), "invalid type: integer `5`, expected a string"};
    case Kind::Flag: return std::pair{nlohmann::json(5), "invalid type: integer `5`, expected a boolean"};
    // A number would be well formed here, so the wrong value is the text "5", and the refusal
    // shows it with its quotes.
    case Kind::U32: return std::pair{nlohmann::json("5"), "invalid type: string \"5\", expected u32"};
    case Kind::Texts:
    case Kind::Turns: return std::pair{nlohmann::json(5), "invalid type: integer `5`, expected a sequence"};
    case Kind::BackendRequest:
      return std::pair{nlohmann::json(5), "invalid type: integer `5`, expected a backend request"};
    case Kind::Any: return std::nullopt;
  }
  return std::nullopt;
}

constexpr auto T = Kind::Text;

// The keys of a row must stand in the order the command reads them. With title listed before
// threadId for chat_thread_rename, the first call, {}, would be refused for threadId while the
// test expects title. The tests walk only these rows, so a command not listed here goes unchecked
// by them.
const CommandKeys COMMANDS[] = {
    {"llm_provider_save", {{"providerId", T}, {"kind", T}, {"baseUrl", T}, {"model", T}}},
    {"llm_provider_configure", {{"providerId", T}, {"model", T}, {"authMethod", T}}},
    {"llm_provider_set_model", {{"providerId", T}, {"model", T}}},
    {"llm_provider_remove", {{"providerId", T}}},
    {"llm_key_set", {{"providerId", T}, {"key", T}}},
    {"llm_key_clear", {{"providerId", T}}},
    {"llm_sign_out", {{"providerId", T}}},
    {"llm_models_list", {{"providerId", T}}},
    {"llm_models_refresh", {{"providerId", T}}},
    {"llm_oauth_sign_in", {{"providerId", T}}},
    {"llm_oauth_cancel", {{"providerId", T}}},
    {"palette_save", {{"paletteId", T}, {"name", T}, {"tokens", Kind::Any}}},
    {"palette_set_active", {{"paletteId", T}}},
    {"palette_delete", {{"paletteId", T}}},
    {"preference_set", {{"key", T}, {"value", T}, {"source", Kind::OptionalText}}},
    {"preference_delete", {{"key", T}}},
    {"open_external_url", {{"url", T}}},
    {"settings_window_open", {{"destination", T}}},
    {"chat_thread_create", {{"title", T}}},
    {"chat_thread_rename", {{"threadId", T}, {"title", T}}},
    {"chat_thread_update",
     {{"threadId", T},
      {"title", Kind::OptionalText},
      {"styleId", T},
      {"systemPrompt", T},
      {"providerId", Kind::OptionalText},
      {"pinned", Kind::Flag}}},
    {"chat_thread_pin", {{"threadId", T}, {"pinned", Kind::Flag}}},
    {"chat_thread_delete", {{"threadId", T}}},
    {"chat_thread_export", {{"threadId", T}, {"path", T}}},
    {"chat_thread_messages", {{"threadId", T}}},
    {"chat_message_append", {{"threadId", T}, {"role", T}, {"content", T}}},
    {"chat_messages_truncate", {{"threadId", T}, {"keepSeq", Kind::U32}}},
    {"chat_threads_search", {{"query", T}}},
    {"chat_read_context_file", {{"path", T}}},
    {"llm_chat_stream",
     {{"requestId", T}, {"providerId", T}, {"threadId", T}, {"system", Kind::OptionalText}, {"messages", Kind::Turns}}},
    {"llm_chat_cancel", {{"requestId", T}}},
    {"surface_install", {{"bundleRoot", T}}},
    {"surface_uninstall", {{"surfaceId", T}}},
    {"surface_remove_workbench", {{"surfaceId", T}, {"confirmation", T}}},
    {"surface_clone", {{"url", T}, {"refName", T}, {"name", T}}},
    {"surface_build", {{"folder", T}}},
    {"surface_toolchain_install", {{"tool", T}, {"allowElevation", Kind::Flag}}},
    {"surface_backend_call", {{"surfaceId", T}, {"request", Kind::BackendRequest}}},
    {"surface_backend_status", {{"surfaceId", T}}},
    {"session_report", {{"surfaces", Kind::Texts}, {"active", Kind::OptionalText}}},
};

class ArgumentRefusals : public test_support::DispatchTest {};

TEST_F(ArgumentRefusals, EachKeyIsReadInOrderAndRefusedByName) {
  for (const auto& [command, keys] : COMMANDS) {
    // Made an object explicitly, since a default json value would dump as null instead of {}.
    nlohmann::json before = nlohmann::json::object();
    for (const auto& key : keys) {
      const auto frame = fmt::format("invalid args `{}` for command `{}`: ", key.name, command);
      // An optional key may be left out without a refusal. For preference_set, key and value alone
      // would be complete arguments, and the command would run.
      if (key.kind != Kind::OptionalText) {
        // For pinned of chat_thread_pin this sends {"threadId":"x"}, and the refusal must name
        // pinned both in the frame and in the reason.
        EXPECT_EQ(refusal(command, before.dump()),
                  frame + fmt::format("command {} missing required key {}", command, key.name));
      }
      if (auto wrong = ill_typed(key.kind)) {
        // A copy, so that the wrong value does not stay in the arguments sent for the later keys.
        nlohmann::json args = before;
        args[std::string(key.name)] = wrong->first;
        EXPECT_EQ(refusal(command, args.dump()), frame + std::string(wrong->second));
      }
      // The last key's value is added but never sent, so every call here stops at a refusal and no
      // command acts on the store the rows share.
      before[std::string(key.name)] = well_formed(key.kind);
    }
  }
}

// The page's own message whose arguments do not read: refused by the key they broke at, as
// an ill-typed key is, never with the text a frame without the token gets.
TEST_F(ArgumentRefusals, AKeyThatDoesNotReadIsRefusedByNameForThePage) {
  const struct {
    // Kept as JSON text because a parsed json value could not carry these: half a surrogate pair,
    // a number beyond double's range, and 200 nested arrays.
    std::string raw;
    std::string_view reason;
  } broken[] = {
      {R"("\ud800")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"1e400", "number overflow parsing '1e400'"},
      {std::string(200, '[') + std::string(200, ']'), "nesting is deeper than 128 levels"},
  };
  for (const auto& [command, keys] : COMMANDS) {
    nlohmann::json before = nlohmann::json::object();
    for (const auto& key : keys) {
      const auto frame = fmt::format("invalid args `{}` for command `{}`: ", key.name, command);
      std::string args = before.dump();
      // Goes in before the closing brace, with a comma only after an earlier key: {"threadId":"x"}
      // becomes {"threadId":"x","pinned":}.
      args.insert(args.size() - 1, fmt::format("{}\"{}\":", before.empty() ? "" : ",", key.name));
      for (const auto& value : broken) {
        std::string cut = args;
        // Fills the gap left before the brace, giving for example {"threadId":1e400}.
        cut.insert(cut.size() - 1, value.raw);
        // Sent as a whole message with the token the fixture expects, since refusal() requires the
        // arguments to parse on their own first.
        const auto answer = page_call(fmt::format(R"({{"token":"T","cmd":"{}","args":{}}})", command, cut));
        // Stops the test here, because the checks below read error(), which an answer that
        // succeeded does not have.
        ASSERT_FALSE(answer) << command << " " << key.name;
        EXPECT_TRUE(answer.error().starts_with(frame)) << answer.error();
        EXPECT_NE(answer.error().find(value.reason), std::string::npos) << answer.error();
      }
      before[std::string(key.name)] = well_formed(key.kind);
    }
  }
}

}  // namespace
