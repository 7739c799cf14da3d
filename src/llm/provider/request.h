// Turns one provider's connection settings, its credential and a ChatRequest into a complete
// HTTP request (URL, ordered headers, JSON body) in that provider's dialect. Nothing is sent
// here; every refusal happens before anything could be.
#pragma once

#include "llm/chat.h"
#include "llm/credentials/credential.h"
#include "llm/dialect.h"
#include "llm/llm_error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace llm::provider {

// The connection settings of one call; the conversation engine fills them from the provider row.
struct ProviderConfig {
  std::string base_url = {};  // as configured
  std::string model = {};
  Dialect dialect = Dialect::OpenAiCompatible;
};

}  // namespace llm::provider

namespace llm::provider::request {

struct Header {
  std::string name = {};
  std::string value = {};
  bool operator==(const Header&) const = default;
};

struct WireRequest {
  std::string url = {};
  std::vector<Header> headers = {};  // sent in this order
  nlohmann::json body = {};          // always an object; keys sorted
};

// The configured base address trimmed and without its trailing slashes; a Config error when
// nothing is left or it does not begin with "http://" or "https://". Chat calls and model lists
// both go through here.
[[nodiscard]] Result<std::string> base_address(std::string_view configured);

// The one authentication header of the dialect; a Credential error when the trimmed secret is
// empty or holds a control character.
[[nodiscard]] Result<std::vector<Header>> auth_headers(Dialect dialect, const credentials::Credential& credential);

// The whole request, or the first Config, Credential or Provider error met while building it.
[[nodiscard]] Result<WireRequest> build_request(const ProviderConfig& config, const credentials::Credential& credential,
                                  const ChatRequest& request);

// One message in the OpenAI-compatible shape; a Config error for a tool turn without a call id.
[[nodiscard]] Result<nlohmann::json> openai_message(const ChatMessage& message);

// One message in the Anthropic-style shape; a Config error for a tool turn without a call id. A
// tool call whose arguments are not a JSON object is sent with {} as its input.
[[nodiscard]] Result<nlohmann::json> anthropic_message(const ChatMessage& message);

}  // namespace llm::provider::request
