// A data folder whose one provider, "bench", is an OpenAI-compatible server on loopback with a
// stored key: what the chat benchmarks point `vellumo chat` at.
#pragma once

#include "core/store/provider_rows.h"
#include "core/store/store.h"
#include "llm/credentials/credential_store.h"

#include <filesystem>
#include <optional>
#include <string>

namespace bench_support {

// The error text when the store, the key or the row could not be written.
inline std::optional<std::string> seed_provider(const std::filesystem::path& dir, const std::string& base_url) {
  auto store = core::store::Store::open(dir / "vellumo.db");
  if (!store) return store.error().text();
  auto credentials = llm::credentials::CredentialStore::open(dir / "llm-credentials");
  if (!credentials) return credentials.error().text();
  if (auto key = credentials->put_api_key("bench", "sk-bench-key"); !key) return key.error().text();
  const core::store::providers::LlmProviderRow row{.provider_id = "bench", .kind = "openai-compatible",
                                                   .base_url = base_url, .model = "bench-model",
                                                   .auth_method = "api_key"};
  if (auto put = core::store::llm_provider_put(*store, row); !put) return put.error().text();
  return std::nullopt;
}

}  // namespace bench_support
