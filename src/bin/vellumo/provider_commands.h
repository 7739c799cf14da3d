// The provider commands: the catalog, configured providers, their models and their API keys.
// A key read here goes to the credential store and nowhere else: never printed, never logged.
#pragma once

#include "commands.h"
#include "driver/llm_models.h"
#include "driver/providers.h"
#include "request_reader.h"

namespace commands::provider {

using driver::llm_models::KeySetRequest;
using driver::llm_models::ModelsListRequest;
using driver::providers::ProviderRequest;

// The key from --key or all of stdin, trimmed; both forms are refused before stdin is read.
[[nodiscard]] std::expected<void, std::string> read_key(const Context& context, KeySetRequest& request);
[[nodiscard]] std::expected<void, std::string> read_refresh(const Context& context, ModelsListRequest& request);

[[nodiscard]] Outcome print_removed(const ProviderRequest& request, bool removed);
[[nodiscard]] Outcome print_stored(const KeySetRequest& request);

}  // namespace commands::provider
