// The one model-list request: the URL from base and path, the headers of the dialect, and the
// reading of the answer, with every provider text redacted before it leaves.
#include "llm/discovery/discovery.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "llm/client/error_text.h"
#include "llm/credentials/redact.h"
#include "llm/http/http_client.h"
#include "llm/provider/request.h"

#include <fmt/format.h>

namespace llm::discovery {
namespace {

constexpr std::size_t MAX_BODY_BYTES = 2 * 1024 * 1024;

Result<std::string> models_url(std::string_view base_url, std::string_view models_path) {
  auto base = provider::request::base_address(base_url);
  if (!base) return core::util::propagate(base);
  const std::string_view trimmed_path = core::util::trim(models_path);
  const std::string path = trimmed_path.starts_with('/') ? std::string(trimmed_path) : fmt::format("/{}", trimmed_path);
  // A base ending in its version segment and a path that repeats it would ask for /v1/v1/models;
  // the path is looked at with its leading slash, so "v1/models" is caught as well.
  const std::size_t skip = base->ends_with("/v1") && path.size() > 3 && path.starts_with("/v1/") ? 3 : 0;
  return fmt::format("{}{}", *base, std::string_view(path).substr(skip));
}

Result<http::Headers> request_headers(Dialect dialect, const std::optional<credentials::Credential>& credential) {
  http::Headers headers = {{"Accept", "application/json"}};
  if (credential) {
    auto auth = provider::request::auth_headers(dialect, *credential);
    if (!auth) return std::unexpected(std::move(auth).error());
    for (auto& header : *auth) headers.emplace_back(std::move(header.name), std::move(header.value));
  }
  if (dialect == Dialect::Anthropic) headers.emplace_back("anthropic-version", "2023-06-01");
  return headers;
}

}  // namespace

Result<std::vector<ModelEntry>> fetch_models(std::string_view base_url, std::string_view models_path,
                                             Dialect dialect,
                                             const std::optional<credentials::Credential>& credential) {
  auto url = models_url(base_url, models_path);
  if (!url) return std::unexpected(std::move(url).error());
  auto headers = request_headers(dialect, credential);
  if (!headers) return std::unexpected(std::move(headers).error());

  const http::Request request{.method = http::Method::Get, .url = *url, .headers = std::move(*headers), .body = {}};
  auto response = http::fetch(request, http::discovery_limits, MAX_BODY_BYTES);
  if (!response) return std::unexpected(LlmError::transport(fmt::format("could not reach {}: {}", core::util::masked_address(*url), response.error())));

  const std::string_view body = core::util::is_valid_utf8(response->body) ? std::string_view(response->body) : std::string_view();
  const std::string_view secret = credential ? std::string_view(credential->secret()) : std::string_view();
  if (response->status < 400) {
    auto entries = parse_models(body);
    if (entries) return entries;
    std::string message = std::move(entries).error().message;
    credentials::redact_secret(message, secret);
    return std::unexpected(LlmError::provider(std::move(message)));
  }
  std::string message = client::error_text(body, response->status);
  credentials::redact_secret(message, secret);
  return std::unexpected(LlmError::http(response->status, std::move(message)));
}

}  // namespace llm::discovery
