// Request building for the OpenAI-compatible and Anthropic-style dialects.
#include "llm/provider/request.h"

#include "core/util/expected.h"
#include "core/util/text.h"

#include <fmt/format.h>

namespace llm::provider::request {

namespace {

using nlohmann::json;

// Shared by both message shapers, so a tool turn without an id is refused with the same words in
// either dialect.
constexpr std::string_view NO_CALL_ID = "a tool turn has no call id, so its result cannot be paired with a call";

bool is_blank(std::string_view text) { return core::util::trim(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(core::util::trim(text)); }

// The system prompt leads the array as an ordinary message, and is left out when blank. System
// turns inside request.messages are kept here, unlike in anthropic_messages. The first message
// that cannot be shaped ends the build with its error.
Result<json> openai_messages(const ChatRequest& request) {
  json messages = json::array();
  if (request.system && !is_blank(*request.system)) {
    messages.push_back({{"role", "system"}, {"content", trimmed(*request.system)}});
  }
  for (const ChatMessage& message : request.messages) {
    auto shaped = openai_message(message);
    if (!shaped) return core::util::propagate(shaped);
    messages.push_back(std::move(*shaped));
  }
  return messages;
}

Result<json> anthropic_messages(const ChatRequest& request) {
  json messages = json::array();
  for (const ChatMessage& message : request.messages) {
    // The system prompt travels only in "system"; the messages array has no place for it.
    if (message.role == ChatRole::System) continue;
    auto shaped = anthropic_message(message);
    if (!shaped) return core::util::propagate(shaped);
    messages.push_back(std::move(*shaped));
  }
  return messages;
}

// The fields both dialects share. Replies are always requested as a stream, which matches the
// event-stream Accept header both callers add, and a missing token limit falls back to
// DEFAULT_MAX_TOKENS.
json common_body(const ProviderConfig& config, const ChatRequest& request, json messages) {
  return {{"model", config.model},
          {"messages", std::move(messages)},
          {"max_tokens", request.max_tokens.value_or(DEFAULT_MAX_TOKENS)},
          {"stream", true}};
}

Result<WireRequest> openai_request(const ProviderConfig& config, const std::string& base, std::vector<Header> headers,
                                   const ChatRequest& request) {
  auto messages = openai_messages(request);
  if (!messages) return core::util::propagate(messages);
  json body = common_body(config, request, std::move(*messages));
  // "tools" is left out altogether when there are none, rather than sent as an empty array.
  if (!request.tools.empty()) {
    json tools = json::array();
    for (const tools::ToolSpec& tool : request.tools) tools.push_back(tool.openai_shape());
    body["tools"] = std::move(tools);
  }
  // Appended after the authentication header that auth_headers returned, so that one stays first
  // in the sending order.
  headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"Accept", "text/event-stream"});
  return WireRequest{.url = base + "/chat/completions", .headers = std::move(headers), .body = std::move(body)};
}

Result<WireRequest> anthropic_request(const ProviderConfig& config, const std::string& base,
                                      std::vector<Header> headers, const ChatRequest& request) {
  auto messages = anthropic_messages(request);
  if (!messages) return core::util::propagate(messages);
  json body = common_body(config, request, std::move(*messages));
  // Here the prompt is a top-level field, with the same trimming and the same blank test as the
  // system message in openai_messages.
  if (request.system && !is_blank(*request.system)) body["system"] = trimmed(*request.system);
  if (!request.tools.empty()) {
    json tools = json::array();
    for (const tools::ToolSpec& tool : request.tools) tools.push_back(tool.anthropic_shape());
    body["tools"] = std::move(tools);
  }
  headers.push_back({"anthropic-version", "2023-06-01"});
  headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"Accept", "text/event-stream"});
  // This path brings its own /v1, while openai_request adds only /chat/completions. A base address
  // ending in /v1 therefore suits that dialect but would give /v1/v1/messages here.
  return WireRequest{.url = base + "/v1/messages", .headers = std::move(headers), .body = std::move(body)};
}

}  // namespace

// Stripping the trailing slashes lets callers append a path that starts with one: a base ending in
// /v1// becomes one ending in /v1.
Result<std::string> base_address(std::string_view configured) {
  std::string_view base = core::util::trim(configured);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return std::unexpected(LlmError::config("no base URL is set for this provider"));
  if (!base.starts_with("http://") && !base.starts_with("https://")) {
    return std::unexpected(
        LlmError::config(fmt::format("base URL must start with http:// or https:// (got '{}')", core::util::masked_address(base))));
  }
  return std::string(base);
}

Result<std::vector<Header>> auth_headers(Dialect dialect, const credentials::Credential& credential) {
  // The trimmed text is both what gets checked and what gets sent, so the checks below hold for
  // the header's actual value.
  const std::string secret = trimmed(credential.secret());
  if (secret.empty()) {
    return std::unexpected(LlmError::credential("the stored credential is empty — add a key or sign in again"));
  }
  // A line break in a header value would let the secret's text add headers of its own.
  if (credentials::has_control_character(secret)) {
    return std::unexpected(LlmError::credential(
        "the stored credential holds a control character — add the key again or sign in again"));
  }
  // Both conditions are needed: an Anthropic credential of another kind goes out as a Bearer
  // token, as does every credential of the other dialect.
  if (dialect == Dialect::Anthropic && credential.kind() == AuthKind::ApiKey) {
    return std::vector<Header>{{"x-api-key", secret}};
  }
  return std::vector<Header>{{"Authorization", "Bearer " + secret}};
}

// Checks run in a fixed order: address, model, credential, tools, then the messages while the body
// is built. The first failure is returned, so a request with several problems reports just the
// earliest.
Result<WireRequest> build_request(const ProviderConfig& config, const credentials::Credential& credential,
                                  const ChatRequest& request) {
  auto base = base_address(config.base_url);
  if (!base) return core::util::propagate(base);
  if (is_blank(config.model)) return std::unexpected(LlmError::config("no model is set for this provider"));
  auto headers = auth_headers(config.dialect, credential);
  if (!headers) return core::util::propagate(headers);
  // Runs before the dialects part ways, so the same tool rules apply to both and the shaping code
  // below receives specs that passed.
  if (auto tools = tools::ToolSpec::validate_all(request.tools); !tools) return std::unexpected(std::move(tools).error());
  if (config.dialect == Dialect::Anthropic) return anthropic_request(config, *base, std::move(*headers), request);
  return openai_request(config, *base, std::move(*headers), request);
}

Result<json> openai_message(const ChatMessage& message) {
  if (message.role == ChatRole::Tool) {
    if (!message.tool_call_id) return std::unexpected(LlmError::config(std::string(NO_CALL_ID)));
    return json{{"role", "tool"}, {"tool_call_id", *message.tool_call_id}, {"content", message.content}};
  }
  json shaped = {{"role", role_name(message.role)}, {"content", message.content}};
  if (!message.tool_calls.empty()) {
    // A turn that only calls tools has no text to show, so its content is sent as null; without
    // calls, blank content stays as it is.
    if (is_blank(message.content)) shaped["content"] = nullptr;
    json calls = json::array();
    for (const tools::ToolCall& call : message.tool_calls) {
      // The arguments go back as the exact text the model produced, not re-serialised.
      calls.push_back({{"id", call.id},
                       {"type", "function"},
                       {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
    }
    shaped["tool_calls"] = std::move(calls);
  }
  return shaped;
}

Result<json> anthropic_message(const ChatMessage& message) {
  if (message.role == ChatRole::Tool) {
    if (!message.tool_call_id) return std::unexpected(LlmError::config(std::string(NO_CALL_ID)));
    json block = {{"type", "tool_result"}, {"tool_use_id", *message.tool_call_id}, {"content", message.content}};
    // This dialect carries a tool result as a block inside a user turn, not under a role of its
    // own. json::array makes the one-element list explicit, since nlohmann brace initialisation
    // around a single value can be taken as that value itself.
    return json{{"role", "user"}, {"content", json::array({std::move(block)})}};
  }
  // Without tool calls the content is a plain string; the block list is built only when calls must
  // sit beside the text.
  if (message.tool_calls.empty()) return json{{"role", role_name(message.role)}, {"content", message.content}};
  json blocks = json::array();
  // Text comes before the calls, and blank text adds no block, so such a turn holds only tool_use
  // blocks.
  if (!is_blank(message.content)) blocks.push_back({{"type", "text"}, {"text", message.content}});
  for (const tools::ToolCall& call : message.tool_calls) {
    // The executor refused a call whose arguments are not a JSON object and its tool result told
    // the model why; the dialect needs an object here, so {} stands in and the turn goes on.
    auto input = call.arguments_json();
    // Both tests matter: arguments of `[1]` parse as JSON but are no object, so they become {}
    // just as unparseable text does.
    json value = input && input->is_object() ? std::move(*input) : json::object();
    blocks.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", std::move(value)}});
  }
  return json{{"role", role_name(message.role)}, {"content", std::move(blocks)}};
}

}  // namespace llm::provider::request
