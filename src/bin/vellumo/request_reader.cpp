/*
 * Reads single request fields from the parsed arguments, with the field's C++ type choosing the
 * overload. A plain string consults the command's option fields to learn how it is given, while
 * optional strings and bools go straight to their option name. The positional counter is shared
 * across one request, so the order of the fields decides which argument each one gets.
 */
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

// A field the command does not list as an option counts as positional.
Offered offered(const Context& context, std::string_view field) {
  const auto found = std::ranges::find(context.options, field, &OptionField::field);
  return found == context.options.end() ? Offered::Positional : found->offered;
}

}  // namespace

// The table wins over the general rule: "provider_id" gives "id", while "system_prompt" is not
// listed and gives "system-prompt".
std::string option_name(std::string_view field) {
  const auto found = std::ranges::find(SHORT_OPTIONS, field, &std::pair<std::string_view, std::string_view>::first);
  if (found != SHORT_OPTIONS.end()) return std::string(found->second);
  std::string option(field);
  std::ranges::replace(option, '_', '-');
  return option;
}

std::expected<void, std::string> read_text(const Context& context, std::string_view field, std::size_t& positional,
                                           std::string& into) {
  const std::string option = option_name(field);
  switch (offered(context, field)) {
    case Offered::Positional: {
      // The counter moves on here alone, so fields given as options use up no positional argument.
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
    // Nothing is read and nothing refused; the completion, which runs after the fields, can still
    // fill it.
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
