// The provider commands: the catalog, configured providers, their models and their API keys.
// A key read here goes to the credential store and nowhere else: never printed, never logged.
#pragma once

#include "commands.h"
#include "driver/llm_models.h"
#include "driver/providers.h"

namespace commands::provider {

using driver::llm_models::KeySetRequest;
using driver::llm_models::ModelsListRequest;
using driver::providers::ProviderConfigureRequest;
using driver::providers::ProviderModelRequest;
using driver::providers::ProviderRequest;
using driver::providers::ProviderSaveRequest;

[[nodiscard]] std::expected<ProviderConfigureRequest, std::string> read_configure(const Context& context);
[[nodiscard]] std::expected<ProviderSaveRequest, std::string> read_save(const Context& context);
[[nodiscard]] std::expected<ProviderModelRequest, std::string> read_set_model(const Context& context);
inline constexpr auto read_provider = read_first<ProviderRequest, &ProviderRequest::provider_id>;
// The id, then the key from --key or all of stdin, trimmed; both forms are refused before stdin is read.
[[nodiscard]] std::expected<KeySetRequest, std::string> read_key_set(const Context& context);
[[nodiscard]] std::expected<ModelsListRequest, std::string> read_models(const Context& context);

[[nodiscard]] Outcome print_removed(const ProviderRequest& request, bool removed);
[[nodiscard]] Outcome print_stored(const KeySetRequest& request);

}  // namespace commands::provider
