#include "provider_commands.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/llm.h"
#include "driver/llm_models.h"
#include "io.h"
#include "key_clear.h"

namespace commands::provider {

Outcome providers(const Context& context) {
  auto list = driver::llm::llm_providers_list(context.store, context.credentials);
  if (!list) return std::unexpected(list.error());
  return io::print_json(*list);
}

Outcome catalog(const Context& context) { return io::print_json(driver::llm::llm_catalog_list(context.credentials)); }

Outcome provider_configure(const Context& context) {
  auto catalog_id =
      context.args.require_positional(0, "provider-configure <catalog-id> [--model <model>] [--auth api_key]");
  if (!catalog_id) return util::propagate(catalog_id);
  // A blank model takes the entry's default model.
  auto view = driver::llm::llm_provider_configure(context.store, context.credentials, *catalog_id,
                                                  context.args.value("model").value_or(""),
                                                  context.args.value("auth").value_or("api_key"));
  if (!view) return std::unexpected(view.error());
  return io::print_json(*view);
}

Outcome provider_save(const Context& context) {
  constexpr std::string_view usage = "provider-save --id <id> --kind <kind> --base-url <url> --model <model>";
  auto id = context.args.require_value("id", usage);
  if (!id) return util::propagate(id);
  auto kind = context.args.require_value("kind", usage);
  if (!kind) return util::propagate(kind);
  auto base_url = context.args.require_value("base-url", usage);
  if (!base_url) return util::propagate(base_url);
  auto model = context.args.require_value("model", usage);
  if (!model) return util::propagate(model);
  auto view = driver::llm::llm_provider_save(context.store, context.credentials, *id, *kind, *base_url, *model);
  if (!view) return std::unexpected(view.error());
  return io::print_json(*view);
}

Outcome provider_model(const Context& context) {
  constexpr std::string_view usage = "provider-model <id> --model <model>";
  auto id = context.args.require_positional(0, usage);
  if (!id) return util::propagate(id);
  auto model = context.args.require_value("model", usage);
  if (!model) return util::propagate(model);
  auto view = driver::llm::llm_provider_set_model(context.store, context.credentials, *id, *model);
  if (!view) return std::unexpected(view.error());
  return io::print_json(*view);
}

Outcome provider_remove(const Context& context) {
  auto id = context.args.require_positional(0, "provider-remove <id>");
  if (!id) return util::propagate(id);
  auto removed = driver::llm::llm_provider_remove(context.store, context.credentials, *id);
  if (!removed) return std::unexpected(removed.error());
  return io::print_json(result_object({{"provider_id", *id}, {"removed", *removed}}));
}

namespace {

// The key from --key or all of stdin; both forms are refused before stdin is read.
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

Outcome key_set(const Context& context) {
  auto id = context.args.require_positional(0, "key-set <id> [--key <key> | --key-stdin]");
  if (!id) return util::propagate(id);
  auto key = given_key(context.args);
  if (!key) return util::propagate(key);
  std::string_view trimmed = util::trim(*key);
  if (trimmed.empty()) return std::unexpected(std::string("the key is empty — nothing was stored"));
  auto stored = driver::llm_models::llm_key_set_for_slot(context.store, context.credentials, *id, trimmed);
  if (!stored) return std::unexpected(stored.error());
  return io::print_json(result_object({{"provider_id", *id}, {"stored", true}}));
}

Outcome key_clear(const Context& context) {
  auto id = context.args.require_positional(0, "key-clear <id>");
  if (!id) return util::propagate(id);
  auto removed = driver::llm_models::llm_key_clear(context.credentials, *id);
  if (!removed) return std::unexpected(removed.error());
  return io::print_json(result_object({{"provider_id", *id}, {"removed", *removed}}));
}

Outcome models(const Context& context) {
  auto id = context.args.require_positional(0, "models <id> [--refresh]");
  if (!id) return util::propagate(id);
  auto view = driver::llm_models::llm_models_list(context.store, context.credentials, *id,
                                                  context.args.switch_given("refresh"));
  if (!view) return std::unexpected(view.error());
  return io::print_json(*view);
}

}  // namespace commands::provider
