/*
 * Completes the provider requests from the command line and prints their results. A key passes
 * from given_key, which picks its source, through trimming into the request; the printed objects
 * carry the provider id and an outcome, not the key.
 */
#include "provider_commands.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "io.h"

namespace commands::provider {

namespace {

std::expected<std::string, std::string> given_key(const args::Args& args) {
  auto inline_key = args.value("key");
  bool from_stdin = args.switch_given("key-stdin");
  // Giving both is an error rather than a silent preference for one of them.
  if (inline_key && from_stdin) return std::unexpected(std::string("pass either --key or --key-stdin, not both"));
  if (from_stdin) return io::read_stdin("API key");
  if (inline_key) return *std::move(inline_key);
  return std::unexpected(
      std::string("no key given — pass --key-stdin to read it from stdin without putting it in argv"));
}

}  // namespace

std::expected<void, std::string> read_key(const Context& context, KeySetRequest& request) {
  auto key = given_key(context.args);
  if (!key) return core::util::propagate(key);
  // Piped text often ends in a line feed, which would otherwise become part of the key; a key of
  // white space alone is refused below.
  std::string_view trimmed = core::util::trim(*key);
  if (trimmed.empty()) return std::unexpected(std::string("the key is empty — nothing was stored"));
  request.api_key = std::string(trimmed);
  return {};
}

std::expected<void, std::string> read_refresh(const Context& context, ModelsListRequest& request) {
  request.refresh = context.args.switch_given("refresh");
  return {};
}

Outcome print_removed(const ProviderRequest& request, bool removed) {
  return io::print_json(result_object({{"provider_id", request.provider_id}, {"removed", removed}}));
}

Outcome print_stored(const KeySetRequest& request) {
  return io::print_json(result_object({{"provider_id", request.provider_id}, {"stored", true}}));
}

}  // namespace commands::provider
