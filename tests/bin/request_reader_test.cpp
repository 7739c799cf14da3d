// How a usage line offers a request's fields: the grammar the command-line reader follows.
#include "vellumo/request_reader.h"

#include <gtest/gtest.h>

namespace {

using commands::Offered;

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
  for (const auto& c : cases) EXPECT_EQ(commands::offered(c.usage, c.option), c.offered) << c.usage << " / " << c.option;
}

TEST(UsageGrammar, NamesAFieldByItsOptionWord) {
  const struct {
    std::string_view field;
    std::string_view option;
  } cases[] = {{"base_url", "base-url"}, {"allow_elevation", "allow-elevation"}, {"provider_id", "id"}, {"title", "title"}};
  for (const auto& c : cases) EXPECT_EQ(commands::option_name(c.field), c.option) << c.field;
}

}  // namespace
