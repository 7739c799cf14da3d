// Parsing by the file rules: "kind" anywhere, the kind's own keys at most once, other keys
// ignored, nothing but white space after the object.
#include "llm/credentials/credential_file.h"

#include "core/json/parse.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <map>
#include <set>

namespace llm::credentials {
namespace {

using Json = nlohmann::json;
using Refusal = std::unexpected<std::string>;

// The reader's own words without its error-id prefix, cut before "last read", which echoes the
// text around the fault and so possibly a key.
std::string reader_reason(std::string_view text) {
  if (text.starts_with("[json.exception.")) {
    if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  if (const auto echo = text.find("; last read:"); echo != std::string_view::npos) text = text.substr(0, echo);
  return std::string(text);
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return Refusal(fmt::format("`{}` must be a string or null", key));
  return found->get<std::string>();
}

std::expected<std::optional<std::uint64_t>, std::string> optional_seconds(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  // The reader keeps non-negative whole numbers that fit 64 bits as unsigned; anything else is not one.
  if (!found->is_number_unsigned())
    return Refusal(fmt::format("`{}` must be a whole number from 0 to 18446744073709551615, or null", key));
  return found->get<std::uint64_t>();
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return Refusal(fmt::format("missing field `{}`", key));
  if (!found->is_string()) return Refusal(fmt::format("`{}` must be a string", key));
  return found->get<std::string>();
}

std::expected<StoredCredential, std::string> oauth_from(const Json& object) {
  auto access = required_text(object, "access");
  if (!access) return Refusal(access.error());
  auto refresh = optional_text(object, "refresh");
  if (!refresh) return Refusal(refresh.error());
  auto expires_at = optional_seconds(object, "expires_at");
  if (!expires_at) return Refusal(expires_at.error());
  auto label = optional_text(object, "account_label");
  if (!label) return Refusal(label.error());
  return StoredCredential{.value = StoredCredential::OAuth{
                              .access = std::move(*access),
                              .refresh = std::move(*refresh),
                              .expires_at = *expires_at,
                              .account_label = std::move(*label),
                          }};
}

const std::set<std::string>& keys_of_kind(std::string_view kind) {
  static const std::set<std::string> api_key = {"key"};
  static const std::set<std::string> oauth = {"access", "refresh", "expires_at", "account_label"};
  return kind == "api_key" ? api_key : oauth;
}

}  // namespace

std::expected<StoredCredential, std::string> parse_credential_file(std::string_view text) {
  // The reader keeps the last of two equal keys, so repeats are counted while it reads.
  std::map<std::string, int, std::less<>> top_level_keys;
  auto parsed = core::json::parse(text, [&](std::size_t depth, std::string_view key) {
    if (depth == 1) ++top_level_keys[std::string(key)];
  });
  if (!parsed) return Refusal(reader_reason(parsed.error()));
  const Json& object = *parsed;
  if (!object.is_object()) return Refusal("expected a JSON object");
  if (top_level_keys["kind"] > 1) return Refusal("duplicate field `kind`");
  const auto kind = object.find("kind");
  if (kind == object.end()) return Refusal("missing field `kind`");
  if (!kind->is_string() || (*kind != "api_key" && *kind != "oauth"))
    return Refusal("`kind` must be \"api_key\" or \"oauth\"");
  const std::string kind_text = kind->get<std::string>();
  for (const auto& key : keys_of_kind(kind_text)) {
    if (top_level_keys[key] > 1) return Refusal(fmt::format("duplicate field `{}`", key));
  }
  if (kind_text == "oauth") return oauth_from(object);
  auto key = required_text(object, "key");
  if (!key) return Refusal(key.error());
  return StoredCredential{.value = StoredCredential::ApiKey{.key = std::move(*key)}};
}

std::expected<std::string, std::string> encode_api_key(std::string_view key) {
  try {
    const Json object = {{"kind", "api_key"}, {"key", std::string(key)}};
    return object.dump();  // sorted keys: "key" before "kind"
  } catch (const Json::exception& error) {
    return Refusal(reader_reason(error.what()));
  }
}

}  // namespace llm::credentials
