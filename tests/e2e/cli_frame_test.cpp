// The frame of `vellumo`: help, argument refusals, the database location, exit status and stderr.
#include "e2e/cli_home.h"

#include <fmt/format.h>

#include <fstream>

namespace {

using e2e::CliHome;
using e2e::fails_with;
using e2e::succeeds;

// Only the two ends of the help text are pinned, so the commands listed between them can change
// without touching these tests.
const std::string HELP_FIRST_LINES = "vellumo — chat and surfaces, headless.\n\nUsage: vellumo <command> [options]\n\nChat\n";
const std::string HELP_LAST_LINES =
    "Chat writes to a transcript by default; --no-save answers without saving.\n"
    "Data lives in the app data directory (override: VELLUMO_HOME, or VELLUMO_DB).\n";

TEST(CliHelp, PrintsHelpAndOpensNothing) {
  // Help is reached by no words, an empty word, the `help` command with or without more words, and
  // the flag before or after a command. In the last case the flag also wins over a word that is no
  // command.
  const std::vector<std::vector<std::string>> invocations = {
      {}, {"help"}, {"help", "anything"}, {"chat", "--help"}, {"--help", "chat"}, {"-h"}, {""}, {"nonsense", "-h"}};
  CliHome home;
  std::string first;
  for (const auto& args : invocations) {
    auto run = home.run(args);
    ASSERT_TRUE(succeeds(run)) << ::testing::PrintToString(args);
    EXPECT_TRUE(run.out.starts_with(HELP_FIRST_LINES)) << run.out;
    EXPECT_TRUE(run.out.ends_with(HELP_LAST_LINES)) << run.out;
    // The first output becomes the pattern for the later ones, so extra words must not change the
    // text.
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first) << ::testing::PrintToString(args);
  }
  // CliHome does not create this folder itself, so its absence shows that the program opened
  // neither database nor credentials.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(CliHelp, NamesTheCloneHostOnItsOwnIndentedLine) {
  auto run = CliHome().run({"help"});
  // The line breaks and the indentation are part of the searched text, so rewrapping this help
  // entry breaks the test.
  EXPECT_NE(run.out.find("Only https\n                     github.com/owner/repo is accepted; an existing folder is never\n"
                         "                     overwritten,"),
            std::string::npos)
      << run.out;
}

TEST(CliArgs, ParseRefusalWinsOverHelpAndOpensNothing) {
  // In the first case --help is present and still loses to the bad option. A bare "--" counts as
  // an unknown option, not as the end of the options.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus", "--help"}, "unknown option --bogus — run `vellumo --help`"},
      {{"chat", "--provider"}, "--provider needs a value"},
      {{"--"}, "unknown option -- — run `vellumo --help`"},
  };
  CliHome home;
  for (const auto& c : cases) EXPECT_TRUE(fails_with(home.run(c.args), c.message));
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(CliDispatch, UnknownWordFailsAfterTheDatabaseWasOpened) {
  CliHome home;
  // A word with a single dash that is not -h is taken as a command, so the message differs from
  // the one for "--bogus". Command words are also case-sensitive, as the next call shows.
  EXPECT_TRUE(fails_with(home.run({"-x"}), "unknown command '-x' — run `vellumo --help`"));
  EXPECT_TRUE(fails_with(home.run({"Threads"}), "unknown command 'Threads' — run `vellumo --help`"));
  // Unlike help and parse refusals, an unknown command is noticed only after the database was
  // created.
  EXPECT_TRUE(std::filesystem::exists(home.db_path()));
}

TEST(CliDatabase, VellumoDbCreatesItsWholeFolderChain) {
  CliHome home;
  auto db = home.root() / "a" / "b" / "c" / "cli.db";
  // The third argument is added behind CliHome's own variables, which unset VELLUMO_DB, so the
  // value given here is the one that counts.
  ASSERT_TRUE(succeeds(home.run({"threads"}, {}, {{"VELLUMO_DB", db.string()}})));
  EXPECT_TRUE(std::filesystem::is_regular_file(db));
  // The override replaces the usual place; no second database appears there.
  EXPECT_FALSE(std::filesystem::exists(home.db_path()));
}

TEST(CliDatabase, RecoveredDatabaseSaysOnStderrWhereTheOldFileNowIs) {
  CliHome home;
  std::filesystem::create_directories(home.data_dir());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // program starts.
  std::ofstream(home.db_path()) << "these bytes are no database";
  auto run = home.run({"threads"});
  EXPECT_EQ(run.exit_code, 0);
  // The command goes on with a fresh, empty database and still exits with 0; only stderr tells of
  // the move.
  EXPECT_EQ(run.out, "[]\n");
  std::vector<std::filesystem::path> moved;
  // The part of the name after "quarantine-" is not known beforehand, so the folder is searched.
  // The path found is then used to build the exact message.
  for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
    if (entry.path().filename().string().starts_with("vellumo.db.quarantine-")) moved.push_back(entry.path());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(run.err, "vellumo: quarantined database at " + home.db_path().string() + " (moved aside to " +
                         moved[0].string() + ")\n");

  // Only the opening that moved the file says so.
  EXPECT_TRUE(succeeds(home.run({"threads"})));
}

TEST(CliDatabase, EmptyVellumoDbMeansTheDataDirectory) {
  CliHome home;
  // An empty value is not the same as an unset variable, yet it must lead to the same default path
  // and not to a file with an empty name.
  ASSERT_TRUE(succeeds(home.run({"threads"}, {}, {{"VELLUMO_DB", ""}})));
  EXPECT_TRUE(std::filesystem::is_regular_file(home.db_path()));
}

TEST(CliDatabase, RelativeVellumoDbIsTakenFromTheWorkingDirectory) {
  CliHome home;
  // CliHome starts the program with root() as its working directory, which is where "rel" must
  // appear.
  ASSERT_TRUE(succeeds(home.run({"threads"}, {}, {{"VELLUMO_DB", "rel/x.db"}})));
  EXPECT_TRUE(std::filesystem::is_regular_file(home.root() / "rel" / "x.db"));
}

TEST(CliDatabase, FolderThatCannotBeMadeIsReportedBeforeTheCommandWord) {
  CliHome home;
  // A plain file in the middle of the path makes creating the folder fail with "Not a directory".
  std::ofstream(home.root() / "blocker") << "a file, not a folder";
  auto db = home.root() / "blocker" / "sub" / "x.db";
  // The command word is wrong as well; getting the folder message shows that the database step
  // comes first.
  EXPECT_TRUE(fails_with(home.run({"no-such-command"}, {}, {{"VELLUMO_DB", db.string()}}),
                         "cannot create " + (home.root() / "blocker" / "sub").string() + ": Not a directory"));
}

TEST(CliDatabase, UnopenableFileIsReportedWithItsPath) {
  CliHome home;
  auto db = home.root() / "is-a-folder";
  // The parent folder exists, so creating folders succeeds and the failure comes from opening a
  // directory as a database.
  std::filesystem::create_directories(db);
  auto run = home.run({"threads"}, {}, {{"VELLUMO_DB", db.string()}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // Only the start is fixed; the reason after the path comes from the layer below.
  EXPECT_TRUE(run.err.starts_with("vellumo: cannot open central store " + db.string() + ": ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(CliDatabase, CredentialStoreFailureIsReportedBeforeTheCommandWord) {
  CliHome home;
  auto not_a_folder = home.root() / "home-file";
  std::ofstream(not_a_folder) << "x";
  // VELLUMO_DB points to a usable place, so the database opens and the failure can only come from
  // the credential folder, which would have to lie inside a plain file.
  auto run = home.run({"no-such-command"}, {}, {{"VELLUMO_HOME", not_a_folder.string()},
                                                {"VELLUMO_DB", (home.root() / "db" / "v.db").string()}});
  EXPECT_TRUE(fails_with(run, "credential problem: failed to create credential dir " +
                                  (not_a_folder / "llm-credentials").string() + ": Not a directory"));
}

TEST(CliOutput, EmptyListPrintsAsBrackets) {
  auto run = CliHome().run({"threads"});
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(run.out, "[]\n");
}

}  // namespace
