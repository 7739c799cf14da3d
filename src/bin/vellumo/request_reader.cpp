#include "request_reader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace commands {
namespace {

// Fields whose option is not their name with dashes; one table for every command.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> SHORT_OPTIONS = {{
    {"provider_id", "id"},
    {"palette_id", "id"},
    {"auth_method", "auth"},
    {"bundle_root", "bundle"},
    {"ref_name", "ref"},
    {"confirmation", "confirm"},
    {"query", "search"},
}};

}  // namespace

std::string option_name(std::string_view field) {
  const auto found = std::ranges::find(SHORT_OPTIONS, field, &std::pair<std::string_view, std::string_view>::first);
  if (found != SHORT_OPTIONS.end()) return std::string(found->second);
  std::string option(field);
  std::ranges::replace(option, '_', '-');
  return option;
}

Offered offered(std::string_view usage, std::string_view option) {
  Offered found = Offered::Positional;
  int depth = 0;
  for (std::size_t start = 0; start < usage.size();) {
    std::size_t end = usage.find(' ', start);
    if (end == std::string_view::npos) end = usage.size();
    std::string_view token = usage.substr(start, end - start);
    start = end + 1;
    for (; token.starts_with('['); token.remove_prefix(1)) ++depth;
    int closing = 0;
    for (; token.ends_with(']'); token.remove_suffix(1)) ++closing;
    if (token.starts_with("--") && token.substr(2) == option)
      found = depth > 0 ? Offered::Optional : Offered::Required;
    else if (token.starts_with("--") && token.substr(2).starts_with(option) && token.substr(2 + option.size()) == "-stdin")
      return Offered::WithStdin;
    depth -= closing;
  }
  return found;
}

std::expected<void, std::string> read_text(const Context& context, std::string_view field, std::size_t& positional,
                                           std::string& into) {
  const std::string option = option_name(field);
  switch (offered(context.usage, option)) {
    case Offered::Positional: {
      auto value = context.args.require_positional(positional++, context.usage);
      if (!value) return std::unexpected(std::move(value).error());
      into = *std::move(value);
      return {};
    }
    case Offered::Required: {
      auto value = context.args.require_value(option, context.usage);
      if (!value) return std::unexpected(std::move(value).error());
      into = *std::move(value);
      return {};
    }
    case Offered::Optional:
      if (auto value = context.args.value(option)) into = *std::move(value);  // else the request's default
      return {};
    case Offered::WithStdin: return {};
  }
  return {};
}

std::expected<void, std::string> read_text(const Context& context, std::string_view field, std::size_t&,
                                           std::optional<std::string>& into) {
  into = context.args.value(option_name(field));
  return {};
}

std::expected<void, std::string> read_text(const Context& context, std::string_view field, std::size_t&, bool& into) {
  into = context.args.switch_given(option_name(field));
  return {};
}

}  // namespace commands
