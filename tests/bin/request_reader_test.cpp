// The rows' option fields against their usage lines, which help and every refusal show: a field
// read otherwise than its line shows would make the usage text lie.
#include "vellumo/commands.h"
#include "vellumo/request_reader.h"

#include <gtest/gtest.h>

namespace {

using commands::Offered;

// How the usage line shows `--{option}`: required, optional inside [ ], with a stdin form beside
// it, or not at all (the field is a positional).
Offered shown_in_usage(std::string_view usage, std::string_view option) {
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

TEST(UsageGrammar, OffersEachOptionAsTheUsageLineWritesIt) {
  const std::string_view key_set = "key-set <id> [--key <key> | --key-stdin]";
  const std::string_view palette_save = "palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]";
  const struct {
    std::string_view usage;
    std::string_view option;
    Offered offered;
  } cases[] = {
      {"provider-save --id <id> --kind <kind> --base-url <url> --model <model>", "base-url", Offered::Required},
      {"provider-configure <catalog-id> [--model <model>] [--auth api_key]", "auth", Offered::Optional},
      {"provider-configure <catalog-id> [--model <model>] [--auth api_key]", "id", Offered::Positional},
      {key_set, "key", Offered::WithStdin},
      {key_set, "id", Offered::Positional},
      {palette_save, "name", Offered::Required},
      {palette_save, "tokens", Offered::WithStdin},
      {"models <id> [--refresh]", "refresh", Offered::Optional},
      {"surface-build <folder> [--log <file>]", "folder", Offered::Positional},
      // A bracket closes: an option after it is required again.
      {"x [--a <a>] --b <b>", "b", Offered::Required},
      // A name that only starts another option's name is not offered.
      {"x --model-id <m>", "model", Offered::Positional},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_in_usage(c.usage, c.option), c.offered) << c.usage << " / " << c.option;
}

TEST(CommandTable, ReadsEachOptionFieldAsItsUsageLineShowsIt) {
  for (const auto& command : commands::table()) {
    for (const auto& option : command.options) {
      if (option.field.empty()) continue;
      EXPECT_EQ(shown_in_usage(command.usage, commands::option_name(option.field)), option.offered)
          << command.word << " / " << option.field;
    }
  }
}

TEST(UsageGrammar, NamesAFieldByItsOptionWord) {
  const struct {
    std::string_view field;
    std::string_view option;
  } cases[] = {{"base_url", "base-url"}, {"allow_elevation", "allow-elevation"}, {"provider_id", "id"}, {"title", "title"}};
  for (const auto& c : cases) EXPECT_EQ(commands::option_name(c.field), c.option) << c.field;
}

}  // namespace
