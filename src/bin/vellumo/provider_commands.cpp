#include "provider_commands.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "io.h"

namespace commands::provider {

std::expected<ProviderConfigureRequest, std::string> read_configure(const Context& context) {
  auto catalog_id = context.args.require_positional(0, context.usage);
  if (!catalog_id) return util::propagate(catalog_id);
  // A blank model takes the entry's default model.
  return ProviderConfigureRequest{.catalog_id = *std::move(catalog_id),
                                  .model = context.args.value("model").value_or(""),
                                  .auth_method = context.args.value("auth").value_or("api_key")};
}

std::expected<ProviderSaveRequest, std::string> read_save(const Context& context) {
  auto id = context.args.require_value("id", context.usage);
  if (!id) return util::propagate(id);
  auto kind = context.args.require_value("kind", context.usage);
  if (!kind) return util::propagate(kind);
  auto base_url = context.args.require_value("base-url", context.usage);
  if (!base_url) return util::propagate(base_url);
  auto model = context.args.require_value("model", context.usage);
  if (!model) return util::propagate(model);
  return ProviderSaveRequest{
      .provider_id = *std::move(id), .kind = *std::move(kind), .base_url = *std::move(base_url), .model = *std::move(model)};
}

std::expected<ProviderModelRequest, std::string> read_set_model(const Context& context) {
  auto id = context.args.require_positional(0, context.usage);
  if (!id) return util::propagate(id);
  auto model = context.args.require_value("model", context.usage);
  if (!model) return util::propagate(model);
  return ProviderModelRequest{.provider_id = *std::move(id), .model = *std::move(model)};
}

namespace {

std::expected<std::string, std::string> given_key(const args::Args& args) {
  auto inline_key = args.value("key");
  bool from_stdin = args.switch_given("key-stdin");
  if (inline_key && from_stdin) return std::unexpected(std::string("pass either --key or --key-stdin, not both"));
  if (from_stdin) return io::read_stdin("API key");
  if (inline_key) return *std::move(inline_key);
  return std::unexpected(
      std::string("no key given — pass --key-stdin to read it from stdin without putting it in argv"));
}

}  // namespace

std::expected<KeySetRequest, std::string> read_key_set(const Context& context) {
  auto id = read_provider(context);
  if (!id) return util::propagate(id);
  auto key = given_key(context.args);
  if (!key) return util::propagate(key);
  std::string_view trimmed = util::trim(*key);
  if (trimmed.empty()) return std::unexpected(std::string("the key is empty — nothing was stored"));
  return KeySetRequest{.provider_id = std::move(id->provider_id), .api_key = std::string(trimmed)};
}

std::expected<ModelsListRequest, std::string> read_models(const Context& context) {
  auto id = read_provider(context);
  if (!id) return util::propagate(id);
  return ModelsListRequest{.provider_id = std::move(id->provider_id), .refresh = context.args.switch_given("refresh")};
}

Outcome print_removed(const ProviderRequest& request, bool removed) {
  return io::print_json(result_object({{"provider_id", request.provider_id}, {"removed", removed}}));
}

Outcome print_stored(const KeySetRequest& request) {
  return io::print_json(result_object({{"provider_id", request.provider_id}, {"stored", true}}));
}

}  // namespace commands::provider
