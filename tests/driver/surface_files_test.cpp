/*
 * Checks how files of a surface bundle are reached by relative path, how a new bundle is
 * scaffolded, and how a backend call reports its failure. A requested path is first trimmed and
 * held to the bundle path rules, and then surface_read looks it up in the installed copy, not in
 * the folder the surface came from. The read tests therefore install a bundle once per test and
 * change the installed copy directly. Refusals are compared as whole texts in most places, so a
 * change of wording shows up here.
 */
#include "driver/surface_files.h"

#include "driver/surface_backend.h"
#include "driver/surfaces.h"
#include "support/services_test.h"
#include "surface/install/install_rows.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace surface_ops = driver::surface;
using surface_test::write_file;

// A '..' is refused wherever it stands, but a '.' only at the front: "a/./b" passes and keeps its
// spelling, "./notes.txt" does not. The NUL check comes before the absolute one, as " /x" followed
// by a NUL is refused for the NUL.
TEST(BundleRelativePath, RefusesWhatWouldLeaveTheBundle) {
  const struct {
    // The rows with a NUL give their length explicitly, because a view made from a plain literal
    // would end at the first NUL and the test would miss what follows.
    std::string_view path;
    std::string_view answer;  // the relative path, or the refusal
  } cases[] = {
      {"  notes.txt ", "notes.txt"},
      {"a/./b", "a/./b"},
      {"a//b", "a//b"},
      {"", "surface_read needs a path inside the bundle"},
      {"   ", "surface_read needs a path inside the bundle"},
      {"/etc/x", "'/etc/x' is absolute — a bundle path is relative to its root"},
      {"./notes.txt", "'./notes.txt' leaves the bundle; a bundle path has no '.' or '..'"},
      {" a/../b ", "'a/../b' leaves the bundle; a bundle path has no '.' or '..'"},
      {"..", "'..' leaves the bundle; a bundle path has no '.' or '..'"},
      {"a/..", "'a/..' leaves the bundle; a bundle path has no '.' or '..'"},
      // The system would cut each of these at the NUL and see "..", or another file.
      {std::string_view("..\0/escaped.txt", 15),
       "'..\\u0000/escaped.txt' holds a NUL byte, which no file name can carry — a bundle path names a file below its root"},
      {std::string_view(" /x\0", 4),
       "'/x\\u0000' holds a NUL byte, which no file name can carry — a bundle path names a file below its root"},
      {std::string_view("\0", 1),
       "'\\u0000' holds a NUL byte, which no file name can carry — a bundle path names a file below its root"},
  };
  for (const auto& c : cases) {
    auto answer = surface_ops::bundle_relative_path(c.path);
    EXPECT_EQ(answer ? answer->text() : answer.error(), c.answer) << c.path;
  }
}

TEST(BundleRelativePath, QuotesARefusedPathWholeUpToTheLongestPathAndCutBeyond) {
  const std::string nul = "' holds a NUL byte, which no file name can carry — a bundle path names a file below its root";
  const std::string absolute = "' is absolute — a bundle path is relative to its root";
  const std::string leaves = "' leaves the bundle; a bundle path has no '.' or '..'";
  const struct { std::string path, answer; } cases[] = {
      {std::string(278, 'a') + '\0', "'" + std::string(278, 'a') + "\\u0000" + nul},
      {std::string(5000, 'a') + '\0' + "z", "'" + std::string(2048, 'a') + "…" + std::string(2041, 'a') + "\\u0000z" + nul},
      {"/" + std::string(5000, 'a') + "/z", "'/" + std::string(2047, 'a') + "…" + std::string(2046, 'a') + "/z" + absolute},
      {"../" + std::string(5000, 'a'), "'../" + std::string(2045, 'a') + "…" + std::string(2048, 'a') + leaves},
  };
  for (const auto& c : cases) {
    auto answer = surface_ops::bundle_relative_path(c.path);
    ASSERT_FALSE(answer);
    // The size is printed instead of the path, which would fill the log with thousands of letters.
    EXPECT_EQ(answer.error(), c.answer) << c.path.size();
  }
}

// The result is the refusal itself, so nullopt means the folder may be used. Outer spaces are no
// reason to refuse, and they are trimmed from the quoted text.
TEST(UnnameableFolder, RefusesEveryFolderFromOutsideThatHoldsANul) {
  EXPECT_EQ(surface_ops::unnameable_folder(" /tmp/b "), std::nullopt);
  EXPECT_EQ(surface_ops::unnameable_folder(std::string_view(" /tmp/b\0/x ", 11)),
            "'/tmp/b\\u0000/x' holds a NUL byte, which no file name can carry — name the folder without it");
}

class SurfaceRead : public test_support::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Installing needs the services that the base SetUp prepares, so that call has to come first.
    auto view = surface_ops::surface_install(services(), {.bundle = surface_test::make_bundle(dir()).string()});
    ASSERT_TRUE(view) << view.error();
  }
  std::filesystem::path installed() const { return dir() / "surfaces" / "demo"; }
  // Folds both outcomes into one string, "ok", size and path or else the refusal, so that a test
  // can compare a single value. The path is copied with its full length, which carries a NUL
  // inside it through to surface_read.
  std::string read(std::string_view path, std::string_view id = "demo") {
    auto file = surface_ops::surface_read(services(), {.surface_id = std::string(id), .path = std::string(path)});
    return file ? "ok " + std::to_string(file->bytes) + " " + file->path : file.error();
  }
};

TEST_F(SurfaceRead, ReadsATrimmedPathOfTheInstalledCopy) {
  write_file(installed() / "a" / "b", "inner");
  auto file = surface_ops::surface_read(services(), {.surface_id = " demo ", .path = "  index.html  "});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(core::json::compact(core::json::to_ordered(*file)),
            R"({"surface_id":"demo","path":"index.html","bytes":35,"text":"<!doctype html><title>demo</title>\n"})");
  // The answer repeats the path as it was asked for, with the inner dot, although the file was
  // written as a/b.
  EXPECT_EQ(read("a/./b"), "ok 5 a/./b");
}

TEST_F(SurfaceRead, RefusesEachCaseWithItsText) {
  // These two files sit on either side of the limit: 65536 bytes are still read, one more is
  // refused.
  write_file(installed() / "limit.txt", std::string(65536, 'x'));
  write_file(installed() / "over.txt", std::string(65537, 'x'));
  write_file(installed() / "nul.txt", std::string("a\0b", 3));
  // In UTF-8 the byte E9 opens a three-byte sequence, so at the end of the text it is invalid.
  // There is no NUL, so the binary check lets it through and the UTF-8 check has to catch it.
  write_file(installed() / "latin1.txt", "caf\xe9");
  std::filesystem::create_directory(installed() / "folder");

  EXPECT_EQ(read("limit.txt"), "ok 65536 limit.txt");
  EXPECT_EQ(read("over.txt"), "'over.txt' is 65537 bytes — the readable limit is 65536");
  EXPECT_EQ(read("nul.txt"), "'nul.txt' is a binary file; surface_read reads text only");
  EXPECT_EQ(read("latin1.txt"), "'latin1.txt' is not UTF-8 text; surface_read reads text only");
  // This refusal quotes the path as it came in, with its leading space, although the folder it
  // found is the trimmed name.
  EXPECT_EQ(read(" folder"), "' folder' is a folder, not a file");
  EXPECT_EQ(read("./index.html"), "'./index.html' leaves the bundle; a bundle path has no '.' or '..'");
  // The path x does not exist either, so these two lines also show that a problem with the id is
  // reported before a missing file.
  EXPECT_EQ(read("x", "  "), "surface_read needs a surface id");
  EXPECT_EQ(read("x", "other"), "no surface 'other' is installed on this machine");
  // Cut at the NUL, this would name index.html, which exists and would be read as if it had been
  // asked for.
  EXPECT_EQ(read(std::string_view("index.html\0junk", 15)),
            "'index.html\\u0000junk' holds a NUL byte, which no file name can carry — a bundle path names a file below "
            "its root");
  EXPECT_EQ(read("gone.txt"), "'gone.txt' is not a file in surface 'demo' (" + (installed() / "gone.txt").string() +
                                  "): No such file or directory");
}

TEST_F(SurfaceRead, NeverReadsThroughALinkInsideTheInstalledCopy) {
  // The target really exists, so following a link would succeed and return "ok". One link stands
  // in the middle of a path and the other at its end; the refusal names the part that is the link.
  write_file(dir() / "outside" / "secret.txt", "secret");
  std::filesystem::create_directory_symlink(dir() / "outside", installed() / "src");
  std::filesystem::create_symlink(dir() / "outside" / "secret.txt", installed() / "notes.txt");
  EXPECT_EQ(read("src/secret.txt"), "'src/secret.txt' is not a file in surface 'demo' (" +
                                        (installed() / "src" / "secret.txt").string() +
                                        "): 'src' is a symbolic link, and surface_read never reads through one");
  EXPECT_EQ(read("notes.txt"), "'notes.txt' is not a file in surface 'demo' (" + (installed() / "notes.txt").string() +
                                   "): 'notes.txt' is a symbolic link, and surface_read never reads through one");
}

TEST_F(SurfaceRead, ARowWithoutAnInstalledFolderIsNotAFile) {
  // The stored row outlives the folder, so the surface still counts as installed and the answer is
  // about the missing file, not about an unknown surface.
  std::filesystem::remove_all(installed());
  EXPECT_EQ(read("index.html"), "'index.html' is not a file in surface 'demo' (" + (installed() / "index.html").string() +
                                    "): No such file or directory");
}

class SurfaceCreate : public test_support::ServicesTest {};

TEST_F(SurfaceCreate, WritesTheScaffoldAndNamesTheInstallCall) {
  const auto home = dir() / "home";
  std::filesystem::create_directories(home);
  // The home folder is passed in through env, which keeps the scaffold inside the test's own
  // directory. Without a parent it goes to vellumo-surfaces below that home, and the id my-tool
  // also supplies the name My Tool.
  auto created = surface_ops::surface_create_bundle(services(), {.id = "my-tool", .env = {.home = home}});
  ASSERT_TRUE(created) << created.error();
  const auto folder = (home / "vellumo-surfaces" / "my-tool").string();
  EXPECT_EQ(created->dump(), nlohmann::json({{"bundle_root", folder},
                                             {"entry", "index.html"},
                                             {"install_with", {{"arguments", {{"bundle", folder}}}, {"tool", "surface_install"}}},
                                             {"name", "My Tool"},
                                             {"surface_id", "my-tool"}})
                                 .dump());

  // A given parent is trimmed and replaces the default location. The folder p does not exist yet,
  // so it has to be created along with the bundle.
  auto elsewhere = surface_ops::surface_create_bundle(services(), {.id = "b", .parent = " " + (dir() / "p").string()});
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir() / "p" / "b" / "surface.json"));
}

TEST_F(SurfaceCreate, NeedsHomeWithoutAParentFolder) {
  // A parent of spaces counts as none, so the empty env is what decides the outcome.
  auto created = surface_ops::surface_create_bundle(services(), {.id = "x", .parent = "  ", .env = {}});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "no HOME directory is set, so there is nowhere to create a surface bundle — pass dir instead");
}

class SurfaceBackendCall : public test_support::ServicesTest {};

TEST_F(SurfaceBackendCall, RendersTheManagersRefusalWithItsLog) {
  surface::backend::SurfaceBackends backends(dir() / "logs" / "surface-backends");
  // No surface is installed in this test, so the call cannot succeed. The spaces around the id
  // must be gone before the log path is worked out, or it would differ from the one asked for
  // below.
  auto answer = surface_ops::surface_backend_call(
      services(), backends,
      {.surface_id = " demo ", .scope = surface::backend::BackendScope::make("w1"), .request = {.method = "demo.ping"}});
  ASSERT_FALSE(answer);
  const auto log = backends.log_path("demo", surface::backend::BackendScope::make("w1"));
  // A result of 0 from rfind at position 0 means the text starts with this prefix. The reason
  // between prefix and log path is left open.
  EXPECT_EQ(answer.error().rfind("surface 'demo' backend: ", 0), 0u) << answer.error();
  EXPECT_NE(answer.error().find(" (log: " + log.string() + ")"), std::string::npos) << answer.error();
}

}  // namespace
