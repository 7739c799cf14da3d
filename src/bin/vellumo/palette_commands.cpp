/*
 * Completes a palette save with its tokens and prints the result of a removal. read_tokens takes
 * the JSON from one of two sources and stores the parsed object in the request only when parsing
 * succeeded.
 */
#include "palette_commands.h"

#include "core/util/expected.h"
#include "io.h"
#include "tokens.h"

namespace commands::colour_palette {

namespace {

std::expected<nlohmann::json, std::string> given_tokens(const args::Args& args) {
  auto inline_tokens = args.value("tokens");
  bool from_stdin = args.switch_given("tokens-stdin");
  // Refused before stdin is touched, so a mistaken command does not sit waiting for input.
  if (inline_tokens && from_stdin) return std::unexpected(std::string("pass either --tokens or --tokens-stdin, not both"));
  if (from_stdin) {
    auto text = io::read_stdin("palette tokens");
    if (!text) return core::util::propagate(text);
    return tokens::parse_tokens(*text);
  }
  if (inline_tokens) return tokens::parse_tokens(*inline_tokens);
  return nlohmann::json::object();
}

}  // namespace

std::expected<void, std::string> read_tokens(const Context& context, PaletteSaveRequest& request) {
  auto tokens = given_tokens(context.args);
  if (!tokens) return core::util::propagate(tokens);
  request.tokens = *std::move(tokens);
  return {};
}

Outcome print_removed(const PaletteIdRequest& request, bool removed) {
  return io::print_json(result_object({{"palette_id", request.palette_id}, {"removed", removed}}));
}

}  // namespace commands::colour_palette
