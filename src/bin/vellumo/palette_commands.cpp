#include "palette_commands.h"

#include "core/util/expected.h"
#include "driver/palette.h"
#include "io.h"
#include "tokens.h"

#include <fmt/format.h>

namespace commands::palette {

Outcome palette(const Context& context) {
  auto active = driver::palette::palette_active(context.store);
  if (!active) return std::unexpected(active.error());
  auto palettes = driver::palette::palette_list(context.store);
  if (!palettes) return std::unexpected(palettes.error());
  return io::print_json(result_object({{"active", core::json::to_ordered(*active)},
                                       {"palettes", core::json::to_ordered(*palettes)},
                                       {"schema", core::json::to_ordered(driver::palette::palette_schema())}}));
}

// Byte for byte: an id that differs only in case names another palette.
Outcome palette_show(const Context& context) {
  auto id = context.args.require_positional(0, "palette-show <palette-id>");
  if (!id) return util::propagate(id);
  auto palettes = driver::palette::palette_list(context.store);
  if (!palettes) return std::unexpected(palettes.error());
  for (const auto& view : *palettes) {
    if (view.palette_id == *id) return io::print_json(view);
  }
  return std::unexpected(fmt::format("no palette '{}' — run `vellumo palette` to see the saved ones", *id));
}

namespace {

// The tokens object from --tokens or stdin; neither gives an empty object (nothing changes colour).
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

Outcome palette_save(const Context& context) {
  constexpr std::string_view usage = "palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]";
  auto id = context.args.require_value("id", usage);
  if (!id) return util::propagate(id);
  auto name = context.args.require_value("name", usage);
  if (!name) return util::propagate(name);
  auto tokens = given_tokens(context.args);
  if (!tokens) return util::propagate(tokens);
  auto saved = driver::palette::palette_save(context.store, *id, *name, *tokens);
  if (!saved) return std::unexpected(saved.error());
  return io::print_json(*saved);
}

Outcome palette_use(const Context& context) {
  auto id = context.args.require_positional(0, "palette-use <palette-id>");
  if (!id) return util::propagate(id);
  auto active = driver::palette::palette_set_active(context.store, *id);
  if (!active) return std::unexpected(active.error());
  return io::print_json(*active);
}

Outcome palette_delete(const Context& context) {
  auto id = context.args.require_positional(0, "palette-delete <palette-id>");
  if (!id) return util::propagate(id);
  auto removed = driver::palette::palette_delete(context.store, *id);
  if (!removed) return std::unexpected(removed.error());
  return io::print_json(result_object({{"palette_id", *id}, {"removed", *removed}}));
}

Outcome palette_reset(const Context& context) {
  auto builtin = driver::palette::palette_reset_builtin(context.store);
  if (!builtin) return std::unexpected(builtin.error());
  return io::print_json(*builtin);
}

}  // namespace commands::palette
