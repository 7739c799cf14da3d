#include "palette_commands.h"

#include "core/util/expected.h"
#include "io.h"
#include "tokens.h"

namespace commands::palette {

namespace {

std::expected<nlohmann::json, std::string> given_tokens(const args::Args& args) {
  auto inline_tokens = args.value("tokens");
  bool from_stdin = args.switch_given("tokens-stdin");
  if (inline_tokens && from_stdin) return std::unexpected(std::string("pass either --tokens or --tokens-stdin, not both"));
  if (from_stdin) {
    auto text = io::read_stdin("palette tokens");
    if (!text) return util::propagate(text);
    return tokens::parse_tokens(*text);
  }
  if (inline_tokens) return tokens::parse_tokens(*inline_tokens);
  return nlohmann::json::object();
}

}  // namespace

std::expected<PaletteSaveRequest, std::string> read_save(const Context& context) {
  auto id = context.args.require_value("id", context.usage);
  if (!id) return util::propagate(id);
  auto name = context.args.require_value("name", context.usage);
  if (!name) return util::propagate(name);
  auto tokens = given_tokens(context.args);
  if (!tokens) return util::propagate(tokens);
  return PaletteSaveRequest{.palette_id = *std::move(id), .name = *std::move(name), .tokens = *std::move(tokens)};
}

Outcome print_removed(const PaletteIdRequest& request, bool removed) {
  return io::print_json(result_object({{"palette_id", request.palette_id}, {"removed", removed}}));
}

}  // namespace commands::palette
