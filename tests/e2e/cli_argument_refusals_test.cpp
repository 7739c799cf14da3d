// Every command word's argument refusals in reading order: the first requirement left out ends
// the command before anything is opened beyond the store, with its usage line.
#include "e2e/cli_home.h"

#include <string>
#include <vector>

namespace {

using e2e::CliHome;
using e2e::fails_with;

// Runs command words with an argument missing or unusable and compares the whole error message. A
// missing positional is answered with the bare usage line, which this helper builds, while a
// missing named option is named first, as the helper after it does. The first test walks a table
// of such calls, and the second checks how an overlong folder argument is shortened in two
// different errors.
std::string usage(std::string_view line) { return "usage: vellumo " + std::string(line); }
// With "title" and the thread-rename line this gives "missing title — usage: vellumo thread-rename
// <thread> --title <title>".
std::string missing(std::string_view name, std::string_view line) {
  return "missing " + std::string(name) + " — usage: vellumo " + std::string(line);
}

TEST(CliArgumentRefusals, EachWordRefusesItsFirstMissingArgumentWithItsUsage) {
  // These lines are spelled once because several rows, or both forms of refusal, expect the same
  // text.
  const std::string save = "provider-save --id <id> --kind <kind> --base-url <url> --model <model>";
  const std::string palette_save = "palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]";
  const std::string workbench = "surface-remove-workbench <id> --confirm <id>";
  // Many rows pass an option but no positional, which shows that an option's value is not taken
  // for one: in "export --out x.md" the thread is still missing. The four provider-save rows each
  // leave out a different option. The last two palette-save rows miss nothing and are refused for
  // a conflict and for JSON that is an array instead of an object.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"thread-search"}, usage("thread-search <query>")},
      {{"messages"}, usage("messages <thread>")},
      {{"export", "--out", "x.md"}, usage("export <thread> [--out <file>]")},
      {{"thread-rename", "--title", "T"}, usage("thread-rename <thread> --title <title>")},
      {{"thread-rename", "t"}, missing("title", "thread-rename <thread> --title <title>")},
      {{"thread-delete"}, usage("thread-delete <thread>")},
      {{"provider-configure", "--model", "m"}, usage("provider-configure <catalog-id> [--model <model>] [--auth api_key]")},
      {{"provider-save", "--kind", "k", "--base-url", "u", "--model", "m"}, missing("id", save)},
      {{"provider-save", "--id", "p", "--base-url", "u", "--model", "m"}, missing("kind", save)},
      {{"provider-save", "--id", "p", "--kind", "k", "--model", "m"}, missing("base-url", save)},
      {{"provider-save", "--id", "p", "--kind", "k", "--base-url", "u"}, missing("model", save)},
      {{"provider-model", "--model", "m"}, usage("provider-model <id> --model <model>")},
      {{"provider-model", "p"}, missing("model", "provider-model <id> --model <model>")},
      {{"provider-remove"}, usage("provider-remove <id>")},
      {{"key-set", "--key", "k"}, usage("key-set <id> [--key <key> | --key-stdin]")},
      {{"key-clear"}, usage("key-clear <id>")},
      {{"models", "--refresh"}, usage("models <id> [--refresh]")},
      {{"surface-clone", "--ref", "main"}, usage("surface-clone <url> [--ref <branch|tag|commit>] [--name <folder>]")},
      {{"surface-build", "--log", "b.log"}, usage("surface-build <folder> [--log <file>]")},
      {{"surface-install", "--id", "x"}, missing("bundle", "surface-install --bundle <dir>")},
      {{"surface-remove"}, usage("surface-remove <id>")},
      {{"surface-remove-workbench", "--confirm", "demo"}, usage(workbench)},
      {{"surface-remove-workbench", "demo"}, missing("confirm", workbench)},
      {{"toolchain-install", "--allow-elevation"}, missing("tool", "toolchain-install --tool <git|bun|cargo> [--allow-elevation]")},
      {{"palette-show"}, usage("palette-show <palette-id>")},
      {{"palette-use"}, usage("palette-use <palette-id>")},
      {{"palette-delete"}, usage("palette-delete <palette-id>")},
      {{"palette-save", "--name", "n"}, missing("id", palette_save)},
      {{"palette-save", "--id", "p"}, missing("name", palette_save)},
      {{"palette-save", "--id", "p", "--name", "n", "--tokens", "{}", "--tokens-stdin"},
       "pass either --tokens or --tokens-stdin, not both"},
      {{"palette-save", "--id", "p", "--name", "n", "--tokens", "[1]"}, "--tokens must be a JSON object of token → #rrggbb"},
  };
  const CliHome home;
  // A failed row does not stop the rest, and the command word is printed to help find it.
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run(c.args), c.message)) << c.args.front();
}

TEST(CliArgumentRefusals, AFolderOfAHundredKilobytesIsQuotedByItsHeadAndTail) {
  const std::string huge(100'000, 'x');
  // The message keeps 2048 bytes from each end, so 95,904 of the 100,000 are replaced by one
  // ellipsis.
  const std::string cut = std::string(2048, 'x') + "…" + std::string(2048, 'x');
  const CliHome home;
  EXPECT_TRUE(fails_with(home.run({"surface-install", "--bundle", huge}), cut + " is not a folder — nothing was installed"));
  // Here the folder is really opened, so the message ends with the system's own text for a name
  // over its length limit.
  EXPECT_TRUE(fails_with(home.run({"surface-build", huge}),
                         "surface error at " + cut + ": the surface folder could not be opened: File name too long"));
}

}  // namespace
