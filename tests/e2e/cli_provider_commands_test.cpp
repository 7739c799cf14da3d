// The provider commands of `vellumo`: set-up, models, and API keys, which never reach the output.
#include "e2e/cli_home.h"
#include "support/fake_tools.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::json_of;
using e2e::succeeds;

// The id is used unchanged as the file name, so "openai" maps to llm-credentials/openai.json in
// the data folder. Tests check this path themselves instead of relying on what a command says it
// stored or removed.
std::filesystem::path key_file(const CliHome& home, const std::string& id) {
  return home.data_dir() / "llm-credentials" / (id + ".json");
}

using test_support::read_file;

// The fixed tail of the refusal text; ReadsItsOptionsInOrder puts "missing <option> — usage:
// vellumo " in front of it.
const std::string PROVIDER_SAVE_USAGE = "provider-save --id <id> --kind <kind> --base-url <url> --model <model>";

// All six refusals share one home, so the single check at the end covers them together: a key file
// for openai written by one of them would still be there.
TEST(CliKeySet, RefusesMissingBothAndBlankKeysAndStoresNothing) {
  const struct {
    std::vector<std::string> args;
    // Empty braces in a row leave this without a value, which is different from an empty string.
    // In the last row the input ends in \xc3, a lead byte that needs a continuation byte after it,
    // so it is not valid UTF-8.
    std::optional<std::string> input;
    std::string message;
  } cases[] = {
      {{"key-set"}, {}, "usage: vellumo key-set <id> [--key <key> | --key-stdin]"},
      {{"key-set", "openai"}, {}, "no key given — pass --key-stdin to read it from stdin without putting it in argv"},
      {{"key-set", "openai", "--key", "sk-x", "--key-stdin"}, "sk-y", "pass either --key or --key-stdin, not both"},
      {{"key-set", "openai", "--key", " \t "}, {}, "the key is empty — nothing was stored"},
      {{"key-set", "openai", "--key-stdin"}, " \n\n", "the key is empty — nothing was stored"},
      {{"key-set", "openai", "--key-stdin"}, "sk-\xc3", "could not read the API key from stdin: the input is not valid UTF-8"},
  };
  CliHome home;
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run(c.args, c.input), c.message));
  EXPECT_FALSE(std::filesystem::exists(key_file(home, "openai")));
}

// The key goes in with spaces before it and a newline after it, then is looked for in three
// places: the key file, where it must be, and the output and error text, where it must not.
TEST(CliKeySet, StoresTheTrimmedKeyAndNeverShowsIt) {
  CliHome home;
  ASSERT_TRUE(succeeds(home.run({"provider-configure", "openai"})));
  auto run = home.run({"key-set", "openai", "--key-stdin"}, "  sk-secret-123\n");
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(run.out, "{\n  \"provider_id\": \"openai\",\n  \"stored\": true\n}\n");
  // The search includes the JSON quotes on both sides, so it matches only if the surrounding
  // blanks were cut before the key was stored.
  EXPECT_NE(read_file(key_file(home, "openai")).find("\"sk-secret-123\""), std::string::npos);

  auto providers = home.run({"providers"});
  ASSERT_TRUE(succeeds(providers));
  // The home is new and has one configured provider, so index 0 is openai.
  EXPECT_EQ(json_of(providers)[0]["has_credential"], true);
  // Only the start of the key is searched for, so a shortened form such as "sk-secret..." would
  // fail here too.
  EXPECT_EQ(providers.out.find("sk-secret"), std::string::npos);

  // "Bad Id" breaks the id rule with its capitals and its space. The key stands in the arguments
  // this time, so an error that repeated the command line would reveal it.
  auto refused = home.run({"key-set", "Bad Id", "--key", "sk-secret-456"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.find("sk-secret"), std::string::npos) << refused.err;
}

TEST(CliKeyClear, RemovesTheFileAndEchoesTheIdAsTyped) {
  CliHome home;
  ASSERT_TRUE(succeeds(home.run({"provider-configure", "openai"})));
  ASSERT_TRUE(succeeds(home.run({"key-set", "openai", "--key", "sk-1"})));
  // The id is trimmed to find the file but echoed with its spaces, so a caller can match the
  // answer to what it sent.
  auto cleared = home.run({"key-clear", " openai "});
  ASSERT_TRUE(succeeds(cleared));
  EXPECT_EQ(cleared.out, "{\n  \"provider_id\": \" openai \",\n  \"removed\": true\n}\n");
  EXPECT_FALSE(std::filesystem::exists(key_file(home, "openai")));

  // Clearing a key that is already gone is no error: the command exits well and reports removed as
  // false.
  auto again = home.run({"key-clear", "openai"});
  ASSERT_TRUE(succeeds(again));
  EXPECT_EQ(json_of(again)["removed"], false);
  // The row keeps its set-up: only the credential went.
  auto provider = json_of(home.run({"providers"}))[0];
  EXPECT_EQ(provider["auth_method"], "api_key");
  EXPECT_EQ(provider["has_credential"], false);

  // Ids become file names, as in key_file, so "../x" would lead out of the credentials folder. The
  // slash is outside the allowed characters, and the id is refused.
  EXPECT_TRUE(fails_with(home.run({"key-clear", "../x"}),
                         "credential problem: provider id '../x' may only contain lowercase letters, digits, '-', '_' and '.'"));
  EXPECT_TRUE(fails_with(home.run({"key-clear"}), "usage: vellumo key-clear <id>"));
}

// Options are checked in the order id, kind, base-url, model, and the first one absent is named.
// The second row lacks both kind and base-url and gets "kind"; the first lacks everything but kind
// and gets "id".
TEST(CliProviderSave, ReadsItsOptionsInOrder) {
  const struct {
    std::vector<std::string> args;
    std::string missing;
  } cases[] = {
      {{"--kind", "anthropic"}, "id"},
      {{"--id", "mine", "--model", "m"}, "kind"},
      {{"--id", "mine", "--kind", "anthropic", "--model", "m"}, "base-url"},
      {{"--id", "mine", "--kind", "anthropic", "--base-url", "http://127.0.0.1:1"}, "model"},
  };
  CliHome home;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"provider-save"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(fails_with(home.run(args), "missing " + c.missing + " — usage: vellumo " + PROVIDER_SAVE_USAGE));
  }
  auto saved = home.run({"provider-save", "--id", "mine", "--kind", "anthropic", "--base-url", "http://127.0.0.1:1",
                         "--model", "m"});
  ASSERT_TRUE(succeeds(saved));
  // Only the first two fields and their order are fixed here, which leaves the rest of the view
  // free to grow.
  EXPECT_TRUE(saved.out.starts_with("{\n  \"provider_id\": \"mine\",\n  \"kind\": \"anthropic\",\n")) << saved.out;
}

TEST(CliProviderConfigure, DefaultsTheModelAndAuthMethod) {
  CliHome home;
  auto run = home.run({"provider-configure", "openai"});
  ASSERT_TRUE(succeeds(run));
  // The expected model is read from the catalog command instead of being written out, so a new
  // default in the catalog does not break this test.
  auto catalog = json_of(home.run({"catalog"}));
  auto entry = std::ranges::find_if(catalog, [](const auto& e) { return e["id"] == "openai"; });
  // This must be an ASSERT: the next check dereferences the iterator, which is invalid at the end
  // of the list.
  ASSERT_NE(entry, catalog.end());
  EXPECT_EQ(json_of(run)["model"], (*entry)["default_model"]);
  EXPECT_EQ(json_of(run)["auth_method"], "api_key");

  EXPECT_TRUE(fails_with(home.run({"provider-configure", "nope"}),
                         "'nope' is not in the provider catalog — configure a custom endpoint instead"));
  EXPECT_TRUE(fails_with(home.run({"provider-configure"}),
                         "usage: vellumo provider-configure <catalog-id> [--model <model>] [--auth api_key]"));
}

TEST(CliProviderModel, ChangesTheModelOfAConfiguredProviderOnly) {
  CliHome home;
  // Two things are wrong in this call, no model and no configured provider, and the missing option
  // is reported first. The next call supplies the model and so reaches the second refusal.
  EXPECT_TRUE(fails_with(home.run({"provider-model", "openai"}),
                         "missing model — usage: vellumo provider-model <id> --model <model>"));
  EXPECT_TRUE(fails_with(home.run({"provider-model", "openai", "--model", "m2"}), "provider 'openai' is not configured"));
  ASSERT_TRUE(succeeds(home.run({"provider-configure", "openai"})));
  auto changed = home.run({"provider-model", "openai", "--model", "m2"});
  ASSERT_TRUE(succeeds(changed));
  EXPECT_EQ(json_of(changed)["model"], "m2");

  auto removed = home.run({"provider-remove", "openai"});
  ASSERT_TRUE(succeeds(removed));
  EXPECT_EQ(removed.out, "{\n  \"provider_id\": \"openai\",\n  \"removed\": true\n}\n");
  // Removing a provider twice succeeds both times; only the removed flag tells the calls apart.
  EXPECT_EQ(json_of(home.run({"provider-remove", "openai"}))["removed"], false);
  EXPECT_EQ(home.run({"providers"}).out, "[]\n");
}

// A closed loopback port: a fetch fails at once and is reported inside the view.
TEST(CliModels, RefreshSwitchFetchesWhereverItStands) {
  CliHome home;
  ASSERT_TRUE(succeeds(home.run({"provider-save", "--id", "loop", "--kind", "openai-compatible", "--base-url",
                                 "http://127.0.0.1:1/v1", "--model", "m"})));
  // A fetch to this port would leave a string in error, so null shows that a plain call does not
  // try one.
  auto cached = home.run({"models", "loop"});
  ASSERT_TRUE(succeeds(cached));
  EXPECT_TRUE(json_of(cached)["error"].is_null()) << cached.out;
  // The first element spells out its type so that the loop's list type can be deduced; the second
  // is then converted from bare braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--refresh", "models", "loop"}, {"models", "loop", "--refresh"}}) {
    auto refreshed = home.run(args);
    // An unreachable provider still counts as a successful command; the failure is told only in
    // the error field.
    ASSERT_TRUE(succeeds(refreshed));
    EXPECT_TRUE(json_of(refreshed)["error"].is_string()) << refreshed.out;
  }
  EXPECT_TRUE(fails_with(home.run({"models", "nope"}), "provider 'nope' is not configured"));
  EXPECT_TRUE(fails_with(home.run({"models"}), "usage: vellumo models <id> [--refresh]"));
}

}  // namespace
