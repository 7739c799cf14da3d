/*
 * Exercises reading a bundle folder into a manifest and a file list, and creating a new starter
 * bundle, against real temporary folders. The reading tests build a small valid bundle, spoil one
 * thing in it and check both the path and the message of the refusal. The creation tests read the
 * written files back, and one passes the result through the reader as well. Faults that a real
 * disk won't produce on demand, such as a full device, are injected into the table of system
 * calls.
 */
#include "surface/install/bundle.h"

#include "core/util/text.h"
#include "support/os_fault.h"
#include "surface/install/file_tree.h"
#include "surface/support/bundle_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace surface::install::bundle;
using surface_test::make_bundle;
using surface_test::write_file;

// Without arguments this applies the real limits. Tests of the limits pass small numbers so that
// they need only a handful of files.
core::Result<ReadBundle> read(const std::filesystem::path& root, std::size_t files = MAX_FILES, std::uint64_t bytes = MAX_BYTES) {
  return read_bundle_with(root, files, bytes);
}

// Keeps the order of the bundle's list, because the walk's order is itself under test.
std::vector<std::string> paths_of(const ReadBundle& bundle) {
  std::vector<std::string> paths;
  for (const auto& file : bundle.files) paths.push_back(file.path);
  return paths;
}

TEST(ReadBundle, ListsFilesDepthFirstInByteOrderOfNames) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  write_file(root / "a" / "b.txt", "bb");
  write_file(root / "a.txt", "a");
  write_file(root / "B", "");
  std::filesystem::create_directories(root / "empty");
  auto bundle = read(root);
  ASSERT_TRUE(bundle) << bundle.error().text();
  // Names are compared folder by folder, not as whole paths. As whole strings 'a.txt' would come
  // before 'a/b.txt', since '.' is 0x2E and '/' is 0x2F, but here folder 'a' sorts before 'a.txt'
  // and is walked first. 'B' leads because capitals have lower byte values, and the empty folder
  // leaves no trace in the list.
  EXPECT_EQ(paths_of(*bundle), (std::vector<std::string>{"B", "a/b.txt", "a.txt", "index.html", "surface.json"}));
  EXPECT_EQ(bundle->files[1].size, 2u);
  EXPECT_EQ(bundle->files[1].native, std::filesystem::path("a/b.txt"));
  EXPECT_EQ(bundle->manifest.id, "demo");
}

TEST(ReadBundle, TheManifestAndItsEntryMustBeThere) {
  test_support::TempDir dir;
  const auto missing = dir / "missing";
  std::filesystem::create_directories(missing);
  // The folder exists and is merely empty, so the error is placed at the manifest inside it.
  EXPECT_EQ(read(missing).error().text(),
            "surface error at " + (missing / "surface.json").string() +
                ": no readable surface.json in this folder: No such file or directory");

  const auto binary = make_bundle(dir, "demo", "", "binary");
  // The byte 0xFF can't occur in UTF-8, so this fails as text before any question of JSON arises.
  write_file(binary / "surface.json", "{\"id\":\"\xff\"}");
  EXPECT_EQ(read(binary).error().message, "no readable surface.json in this folder: stream did not contain valid UTF-8");

  const auto no_entry = make_bundle(dir, "demo", "", "no-entry");
  std::filesystem::remove(no_entry / "index.html");
  // A folder now has the entry's name. Something exists at that path, yet it must still be
  // refused, because the entry has to be a file.
  std::filesystem::create_directories(no_entry / "index.html");
  auto refused = read(no_entry);
  EXPECT_EQ(refused.error().path, no_entry / "index.html");
  EXPECT_EQ(refused.error().message, "entry 'index.html' is not a file in this bundle — the manifest promises a page that is not there");

  const auto spaced = dir / "spaced";
  // Written by hand because the entry needs spaces around it, while the file on disk is named
  // without them.
  write_file(spaced / "surface.json", R"({"id":"d","name":"D","version":"1","entry":" index.html ",)"
                                      R"("contributes":[{"slot":"nav","title":"D","icon":"generic"}]})");
  write_file(spaced / "index.html", "");
  EXPECT_TRUE(read(spaced)) << "the entry is trimmed before it is joined";
}

TEST(ReadBundle, RefusesLinksAndSpecialFilesWithoutOpeningThem) {
  test_support::TempDir dir;
  const auto linked = make_bundle(dir, "demo", "", "linked");
  std::filesystem::create_symlink("index.html", linked / "z-unused-link");  // points inside, used by nothing
  auto link = read(linked);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().path, linked / "z-unused-link");
  EXPECT_EQ(link.error().message, "bundle contains a symlink — a surface bundle is plain files and folders, because a link can "
                                  "point anywhere Vellumo would then copy");

  const auto piped = make_bundle(dir, "demo", "", "piped");
  ASSERT_EQ(::mkfifo((piped / "fifo").c_str(), 0644), 0);
  auto fifo = read(piped);  // would hang here if the walk opened it
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().path, piped / "fifo");
  EXPECT_EQ(fifo.error().message, "bundle contains something that is not a regular file");

  const auto fifo_manifest = dir / "fifo-manifest";
  std::filesystem::create_directories(fifo_manifest);
  // Here the manifest itself is a pipe. Opening a pipe for reading normally waits for a writer, so
  // the test also shows that the reader comes back with an error instead of waiting.
  ASSERT_EQ(::mkfifo((fifo_manifest / "surface.json").c_str(), 0644), 0);
  EXPECT_EQ(read(fifo_manifest).error().message, "no readable surface.json in this folder: Invalid argument");
}

TEST(ReadBundle, HoldsItsFileAndByteLimitsExactly) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  // With the two files of the fixture this makes three, the count used as the limit below.
  write_file(root / "pad", std::string(100, 'p'));
  auto bundle = read(root);
  ASSERT_TRUE(bundle);
  std::uint64_t total = 0;
  for (const auto& file : bundle->files) total += file.size;

  // Both limits are inclusive: exactly three files and exactly the total number of bytes still
  // pass.
  EXPECT_TRUE(read(root, 3, total));
  EXPECT_EQ(read(root, 2, total).error().text(),
            "surface error at " + root.string() + ": bundle has more than 2 files — that is not a surface bundle");
  // The file limit is left at its passing value, so just the missing byte can cause this refusal.
  EXPECT_EQ(read(root, 3, total - 1).error().text(), "surface error at " + root.string() + ": bundle is larger than " +
                                                          std::to_string(total - 1) + " bytes — that is not a surface bundle");
}

TEST(ReadBundle, RealLimitsPass4096FilesAndRefuseOneMore) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  // 4,094 files and the fixture's two make 4,096. The folder that holds them is not counted, or
  // this would already be one too many.
  for (int i = 0; i < 4094; ++i) write_file(root / "f" / std::to_string(i), "");
  EXPECT_TRUE(read(root));
  write_file(root / "one-more", "");
  EXPECT_EQ(read(root).error().message, "bundle has more than 4096 files — that is not a surface bundle");
}

TEST(ReadBundle, RefusesNamesThatDifferOnlyByCase) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  write_file(root / "docs" / "Readme.md", "");
  write_file(root / "docs" / "README.md", "");
  auto refused = read(root);
  ASSERT_FALSE(refused);
  // The clash belongs to the bundle as a whole and is reported at the manifest. The message quotes
  // the second spelling the walk meets.
  EXPECT_EQ(refused.error().path, root / "surface.json");
  EXPECT_NE(refused.error().message.find("('docs/Readme.md' and another spelling of it)"), std::string::npos)
      << "README.md sorts first in byte order: " << refused.error().message;
}

TEST(ReadBundle, ATreeDeeperThanAPathMayBeIsRefusedQuotingItsPathCut) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  // Made folder by folder below the last one: the whole path is longer than a path may be.
  const std::string name(199, 'x');
  // Collects the path relative to the root, one name per level, to build the expected error path
  // afterwards.
  std::string native;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Each level adds 200 bytes, 199 for the name and one for the slash. Twenty-one levels make
  // about 4,200, past the 4,096 that Linux allows for a path, while twenty stay at about 4,000. A
  // failed open ends the loop and is caught by the check after it.
  for (int level = 0; level < 21 && fd >= 0; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    // Opens the child before the parent is closed, so a single descriptor is held between levels
    // however deep the tree gets.
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    native += (native.empty() ? "" : "/") + name;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto refused = read(root);
  ASSERT_FALSE(refused);
  // The expected path goes through the same shortening as the message, so the test doesn't fix
  // where the cut falls. The refusal is expected at the deepest folder, the first whose full path
  // is too long.
  EXPECT_EQ(refused.error().text(), "surface error at " + core::util::quoted_path((root / native).native()) +
                                        ": cannot read this folder: File name too long");
  // Removal has to cope with the same over-long tree, and zero is its success value.
  EXPECT_EQ(surface::install::files::remove_tree(root), 0);
}

TEST(ReadBundle, ANameThatReadsAsAnotherOnlyThroughAnInvalidByteIsRefusedForThat) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  // A lone 0xE9 is not valid UTF-8 and is shown as U+FFFD. The next file really has U+FFFD in its
  // name, so the two differ on disk but look identical in a list.
  write_file(root / "caf\xe9", "latin-1");
  write_file(root / "caf\uFFFD", "replacement character");
  auto refused = read(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "bundle has two entries that read as one name ('caf\uFFFD' and another spelling of it) once a byte that is "
            "not UTF-8 is shown as U+FFFD — no list could tell them apart, so the bundle is refused");

  const auto cased = make_bundle(dir, "demo", "", "cased");
  // Both names have the same invalid byte, so they still differ once it is replaced: 'A' against
  // 'a'. The clash is then one of case, and that message must be chosen. 'A' sorts first, so 'a'
  // is the one quoted.
  write_file(cased / "A\xe9", "");
  write_file(cased / "a\xe9", "");
  EXPECT_EQ(read(cased).error().message,
            "bundle has two entries that differ only by case ('a\uFFFD' and another spelling of it) — a case-insensitive "
            "disk would silently overwrite one with the other, so the bundle is refused");
}

TEST(ReadBundle, ABackslashNameThatWouldLeaveOnceSlashedIsRefused) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  // On a POSIX system a backslash is an ordinary character, so this is one file directly in the
  // root. The error keeps that native name as its path, while the message shows the form with
  // slashes.
  write_file(root / "..\\..\\x", "escape");
  auto refused = read(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, root / "..\\..\\x");
  EXPECT_EQ(refused.error().message, "bundle file '../../x' would leave the bundle once its backslashes are read as slashes — "
                                     "rename it; a surface bundle is plain names");

  const auto plain = make_bundle(dir, "demo", "", "plain");
  // A backslash alone is no reason to refuse. The listed path gets a slash, and the native name
  // keeps the backslash, since that is what opens the file on disk.
  write_file(plain / "a\\b", "kept");
  auto bundle = read(plain);
  ASSERT_TRUE(bundle) << bundle.error().text();
  EXPECT_EQ(bundle->files[0].path, "a/b");
  EXPECT_EQ(bundle->files[0].native, std::filesystem::path("a\\b"));
}

TEST(CreateBundle, WritesTheThreeStarterFilesNamedFromTheId) {
  test_support::TempDir dir;
  // The id is trimmed before it names the folder, and the parent folder doesn't exist yet, so the
  // call has to make it.
  auto created = create_bundle(dir / "parent", " my-tool ", std::nullopt);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->folder, dir / "parent" / "my-tool");
  EXPECT_EQ(created->manifest.name, "My Tool");
  EXPECT_EQ(created->manifest.version, "0.1.0");
  EXPECT_EQ(created->manifest.contributes[0].icon, "generic");
  // The whole text is compared, which fixes the alphabetical key order, the two-space indent and
  // the lack of a final newline.
  EXPECT_EQ(surface_test::read_text(created->folder / "surface.json"),
            "{\n  \"contributes\": [\n    {\n      \"icon\": \"generic\",\n      \"slot\": \"nav\",\n      \"title\": \"My Tool\"\n"
            "    }\n  ],\n  \"description\": \"My Tool: a surface created by Vellumo chat.\",\n  \"entry\": \"index.html\",\n"
            "  \"id\": \"my-tool\",\n  \"name\": \"My Tool\",\n  \"version\": \"0.1.0\"\n}");
  const auto notes = surface_test::read_text(created->folder / "README.md");
  EXPECT_EQ(notes.substr(0, 10), "# My Tool\n");
  // The notes quote the install command with the real folder path, ready to be copied.
  EXPECT_NE(notes.find("`vellumo surface-install --bundle " + created->folder.string() + "`"), std::string::npos);
  EXPECT_TRUE(read(created->folder)) << "a scaffold is a bundle";

  auto custom = create_bundle(dir / "parent", "other", " Custom ");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->manifest.name, "Custom");
}

// The window shows a page only once it says ready for the view in its address, so the starter
// page must, and the notes must tell whoever edits it what to keep.
TEST(CreateBundle, TheStarterPageSaysReadyOnTheBridgeAndTheNotesSayWhatAPageMayAskFor) {
  test_support::TempDir dir;
  auto created = create_bundle(dir.path(), "tiny-notes", std::nullopt);
  ASSERT_TRUE(created) << created.error().text();
  const auto page = surface_test::read_text(created->folder / "index.html");
  // These are matched as exact source text. A change to the page's script that behaves the same
  // still fails here until the strings are updated with it.
  for (const std::string_view needed :
       {R"(const channel = "vellumo.surface.v1";)", R"(new URLSearchParams(location.search).get("view"))",
        R"(parent.postMessage({ channel, view, control: "vellumo.surface.ready" }, "*"))", R"("vellumo.host.hello")"})
    EXPECT_NE(page.find(needed), std::string::npos) << needed;
  const auto notes = surface_test::read_text(created->folder / "README.md");
  for (const std::string_view needed :
       {R"(`{ channel: "vellumo.surface.v1", view, control: "vellumo.surface.ready" }`)", "(`?view=…`)",
        "- `tool.file` — a file dialog", "- `backend.call` — a method of this surface's own backend",
        "The page's own storage (`localStorage`, IndexedDB) lasts only until Vellumo quits:"})
    EXPECT_NE(notes.find(needed), std::string::npos) << needed << "\n" << notes;
}

TEST(CreateBundle, EscapesTheNameOnlyInThePage) {
  test_support::TempDir dir;
  // The name has each character of interest. In the page '<', '&' and the double quote become
  // entities while the apostrophe stays, and the manifest and the notes must keep the name as
  // typed.
  auto created = create_bundle(dir.path(), "x", "a < b & \"c\" 'd'");
  ASSERT_TRUE(created) << created.error().text();
  const auto page = surface_test::read_text(created->folder / "index.html");
  EXPECT_NE(page.find("<title>a &lt; b &amp; &quot;c&quot; 'd'</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>a &lt; b &amp; &quot;c&quot; 'd'</h1>"), std::string::npos);
  EXPECT_EQ(page.back(), '\n');
  EXPECT_EQ(created->manifest.name, "a < b & \"c\" 'd'");
  EXPECT_NE(surface_test::read_text(created->folder / "README.md").find("# a < b & \"c\" 'd'\n"), std::string::npos);
}

TEST(CreateBundle, RefusesBadIdsAndExistingPathsWritingNothing) {
  test_support::TempDir dir;
  const auto parent = dir / "parent";
  // An empty name means none was given, so the first four cases can fail on the id alone. The last
  // has a good id, which lets the check reach the name, one character over its limit of 64.
  const struct { std::string id; std::optional<std::string> name; std::string message; } cases[] = {
      {"chat", {}, "id 'chat' belongs to a built-in surface — an installed surface cannot take that slot"},
      {"surfaces", {}, "id 'surfaces' belongs to a built-in surface — an installed surface cannot take that slot"},
      {"My-Tool", {}, "id 'My-Tool' must be kebab-case (lowercase letters, digits, single dashes)"},
      {"  ", {}, "a new surface needs an id — it names the folder and the manifest"},
      {"ok", std::string(65, 'n'), "name is longer than 64 characters"},
  };
  for (const auto& c : cases) {
    auto created = create_bundle(parent, c.id, c.name);
    ASSERT_FALSE(created) << c.id;
    EXPECT_EQ(created.error().message, c.message) << c.id;
  }
  // Checks come before any folder is made: after five refusals not even the parent exists.
  EXPECT_FALSE(std::filesystem::exists(parent));

  // The first call must succeed, creating the parent as well, so that the second meets an existing
  // folder.
  ASSERT_TRUE(create_bundle(parent, "twice", std::nullopt));
  auto again = create_bundle(parent, "twice", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "surface error at " + (parent / "twice").string() +
                                      ": this folder already exists — surface_create never overwrites");
  // A plain file in the way gets the same answer as a folder, and its content must be unchanged
  // afterwards.
  write_file(parent / "plain", "mine");
  EXPECT_EQ(create_bundle(parent, "plain", std::nullopt).error().message, "this folder already exists — surface_create never overwrites");
  EXPECT_EQ(surface_test::read_text(parent / "plain"), "mine");
}

TEST(TitleCase, SplitsAtDashesAndUnderscores) {
  // The empty piece between two dashes is dropped, so 'a--b' gets one space. A leading digit stays
  // as it is. The first letter is raised as a Unicode character and not as a byte, which may
  // lengthen it: 'ß' becomes 'SS'.
  const struct { std::string_view id, name; } cases[] = {
      {"my-tool", "My Tool"}, {"42-things", "42 Things"}, {"a--b", "A B"}, {"snake_case-x", "Snake Case X"},
      {"ßig", "SSig"}, {"élan", "Élan"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(title_case(c.id), c.name) << c.id;
}

TEST(CreateBundle, AFailedWriteRemovesTheHalfWrittenBundleAndKeepsTheParent) {
  test_support::TempDir dir;
  // The first write goes through and the second reports a full disk, so the folder already exists
  // with something in it when the failure comes.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::write>(ENOSPC, {.skip = 1});
  auto created = create_bundle(dir / "parent", "full", std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "surface error at " + (dir / "parent" / "full").string() +
                                        ": the bundle could not be written: No space left on device");
  // The cleanup covers the bundle's own folder. The parent stays, although this same call created
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir / "parent" / "full"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "parent"));
}

TEST(ReadBundle, AFolderThatCannotBeListedIsReportedAtThatFolder) {
  test_support::TempDir dir;
  const auto root = make_bundle(dir);
  write_file(root / "sub" / "x", "");
  // The root is the first folder listed and 'sub' the second, so skipping one call makes the
  // failure hit the subfolder. The error has to name that folder and not the root.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::fdopendir>(EACCES, {.skip = 1});
  auto refused = read(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "surface error at " + (root / "sub").string() + ": cannot read this folder: Permission denied");
}

}  // namespace
