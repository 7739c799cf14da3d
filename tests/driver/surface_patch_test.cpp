/*
 * Checks the two ways to change a surface's source: writing one file into a bundle folder, and
 * rebuilding a cloned workbench and installing the result. A write checks the folder, the path and
 * the content before it touches the disk, so a refusal leaves nothing behind. An upgrade goes from
 * the stored row to its workbench, builds there and replaces the installation only after a
 * successful build. Git, bun and failing system calls are stood in for by test helpers, so the
 * outcomes do not depend on the machine's own tools.
 */
#include "driver/surface_patch.h"

#include "driver/surface_build.h"
#include "driver/surface_clone.h"
#include "driver/surfaces.h"
#include "support/fake_tools.h"
#include "support/git_fixture.h"
#include "support/os_fault.h"
#include "support/services_test.h"
#include "surface/install/install_rows.h"
#include "surface/support/bundle_fixture.h"
#include "surface/support/fake_bun.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

namespace patch = driver::surface_patch;
namespace surface_ops = driver::surface;
using surface_test::read_text;
using surface_test::write_file;

// The bundle here is a plain source folder that is not installed, since surface_write works on the
// folder it is given and needs no row in the store.
class SurfaceWrite : public test_support::ServicesTest {
 protected:
  std::filesystem::path bundle() const { return dir() / "bundle"; }
  void SetUp() override {
    ServicesTest::SetUp();
    surface_test::make_bundle(dir());
  }
  // Returns the view as JSON or else the refusal, so that success and failure are compared the
  // same way. Without a folder argument it writes to the fixture's bundle.
  std::string write(std::string_view path, std::string content, std::optional<std::string> folder = {}) {
    auto view = patch::surface_write(services(),
                                     {.bundle = folder.value_or(bundle().string()), .path = std::string(path), .content = content});
    return view ? core::json::compact(core::json::to_ordered(*view)) : view.error();
  }
};

TEST_F(SurfaceWrite, CreatesFoldersAndReplacesAFileWhole) {
  EXPECT_EQ(write(" src/app.js ", "let a = 1;\n", fmt::format(" {} ", bundle().string())),
            R"({"bundle":")" + bundle().string() + R"(","path":"src/app.js","bytes":11,"replaced":false})");
  EXPECT_EQ(write("src/app.js", "b"),
            R"({"bundle":")" + bundle().string() + R"(","path":"src/app.js","bytes":1,"replaced":true})");
  // The first write left 11 bytes and the second only one, so a file that was overwritten in place
  // without being shortened would still hold the rest of the old text.
  EXPECT_EQ(read_text(bundle() / "src" / "app.js"), "b");
  EXPECT_NE(write("empty.txt", "").find(R"("bytes":0,"replaced":false)"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(bundle() / "empty.txt"));
  // Exactly 1048576 bytes is still allowed; the refusal test below uses one byte more.
  EXPECT_NE(write("big.txt", std::string(1'048'576, 'x')).find(R"("bytes":1048576)"), std::string::npos);
}

TEST_F(SurfaceWrite, RefusesBeforeTouchingTheDisk) {
  // A folder with files but no surface.json, to tell "not a bundle" apart from "not a folder".
  write_file(dir() / "plain" / "index.html", "x");
  const struct {
    std::string folder;
    std::string path;
    std::string content;
    std::string refusal;
  } cases[] = {
      {"  ", "a.txt", "x", "the bundle folder is empty — nothing was written"},
      {(dir() / "nowhere").string(), "a.txt", "x", (dir() / "nowhere").string() + " is not a folder — nothing was written"},
      // The bundle is checked before the path is looked at.
      {(dir() / "plain").string(), "..", "x",
       (dir() / "plain").string() + " holds no surface.json — it is not a surface bundle, so nothing was written"},
      {bundle().string(), "..", "x", "'..' leaves the bundle; a bundle path has no '.' or '..'"},
      {bundle().string(), "/etc/x", "x", "'/etc/x' is absolute — a bundle path is relative to its root"},
      {bundle().string(), "a/../../x", "x", "'a/../../x' leaves the bundle; a bundle path has no '.' or '..'"},
      {bundle().string(), "new/big.txt", std::string(1'048'577, 'x'),
       "this file is 1048577 bytes — surface_write writes at most 1048576, so nothing was written"},
      {bundle().string(), "new/nul.txt", std::string("a\0b", 3),
       "the content carries a NUL byte — surface_write writes text only, so nothing was written"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.path, c.content, c.folder), c.refusal) << c.path;
  // Two of the cases name a file below new, with content that is too long or holds a NUL. If the
  // folder were made before the content was checked, it would be left behind.
  EXPECT_FALSE(std::filesystem::exists(bundle() / "new"));
}

TEST_F(SurfaceWrite, ANulByteNeverTakesTheWriteOutOfTheBundle) {
  // Cut at the NUL, each of these once named the bundle's parent folder.
  const std::string_view paths[] = {std::string_view("..\0/escaped.txt", 15), std::string_view("..\0x/escaped.txt", 16),
                                    std::string_view("sub/..\0/..\0/escaped.txt", 24)};
  for (const auto path : paths) {
    const std::string answer = write(path, "x");
    // Only the end of the refusal is compared, since the quoted path differs from one case to the
    // next.
    EXPECT_NE(answer.find("' holds a NUL byte, which no file name can carry — a bundle path names a file below its root"),
              std::string::npos)
        << answer;
  }
  // This is where a path cut to ".." and then continued would have landed, one level above the
  // bundle.
  EXPECT_FALSE(std::filesystem::exists(dir() / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(bundle() / "sub"));
  // The folder argument has a NUL check of its own, with a different ending to its text. Here the
  // first part alone is a valid bundle, so cutting at the NUL would have let the write go ahead.
  EXPECT_EQ(write("a.txt", "x", bundle().string() + std::string("\0/..", 4)),
            "'" + bundle().string() + "\\u0000/..' holds a NUL byte, which no file name can carry — name the folder without it");
}

TEST_F(SurfaceWrite, NeverWritesThroughALinkInsideTheBundle) {
  // The content "keep" is what shows at the end whether a write went through one of the links.
  write_file(dir() / "outside" / "secret.txt", "keep");
  std::filesystem::create_directory_symlink(dir() / "outside", bundle() / "src");
  std::filesystem::create_symlink(dir() / "outside" / "secret.txt", bundle() / "notes.txt");

  EXPECT_EQ(write("src/secret.txt", "overwritten"),
            "the folder for src/secret.txt could not be created: 'src' is a symbolic link, and surface_write never "
            "writes through one");
  // The part after the link does not exist yet. Creating folders must stop at the link too, or new
  // would appear outside the bundle.
  EXPECT_EQ(write("src/new/x.txt", "x"),
            "the folder for src/new/x.txt could not be created: 'src' is a symbolic link, and surface_write never "
            "writes through one");
  // Here the link is the last part of the path, so no folder has to be made and the refusal comes
  // from the write step, with its own wording.
  EXPECT_EQ(write("notes.txt", "overwritten"),
            "notes.txt could not be written: 'notes.txt' is a symbolic link, and surface_write never writes through "
            "one — the bundle is unchanged");
  EXPECT_EQ(read_text(dir() / "outside" / "secret.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir() / "outside" / "new"));
}

TEST_F(SurfaceWrite, ReportsAFolderOrWriteFailureOfTheSystem) {
  {
    // The inner block ends this fault's lifetime before the next one is set up, so the second
    // write is not also hit by it.
    const auto fault = test_support::OsFault::fail<&core::os::OsCalls::mkdirat>(EACCES);
    EXPECT_EQ(write("deep/a.txt", "x"), "the folder for deep/a.txt could not be created: Permission denied");
  }
  // The file a.txt lies directly in the bundle, so no folder is needed and the first thing to fail
  // is the write itself.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::write>(ENOSPC);
  EXPECT_EQ(write("a.txt", "x"), "a.txt could not be written: No space left on device — the bundle is unchanged");
  // One failed call means that the error was reported at once and the write was not tried again.
  EXPECT_EQ(fault.failed(), 1);
}

// A workbench cloned from a local fixture standing in for GitHub, built with a fake bun and
// installed, so its row has a git origin.
class SurfaceUpgrade : public test_support::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    std::filesystem::create_directories(home);
    // Like a real surface repo, the build output is ignored, so a built workbench stays clean.
    repo = fixture->make_repo("Owner", "Demo",
                              {{"surface.json", surface_test::manifest_json("demo")}, {".gitignore", "dist/\n"}});
    // An ASSERT inside a helper returns from that helper only. The wrapper makes SetUp stop as
    // well, so that no build starts on a workbench that was not cloned.
    ASSERT_NO_FATAL_FAILURE(clone());
    auto built = surface_ops::surface_build(
        {.folder = workbench().string(), .log_path = dir() / "first.log", .env = env()});
    ASSERT_TRUE(built && built->ok) << (built ? built->steps.back().detail : built.error());
    // What gets installed is the build output, not the workbench, yet the origin must still be
    // recognised as git. The upgrade tests rest on that.
    auto installed = surface_ops::surface_install(services(), {.bundle = built->bundle_root});
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(installed->origin.kind, "git");
  }

  // Also called by publish when the workbench already exists, so cloning a second time has to
  // succeed and bring in the newest commit. The search path holds only the fixture's fake tools.
  void clone() {
    auto cloned = surface_ops::surface_clone(
        services().paths, {.url = "https://github.com/Owner/Demo", .env = {.path_list = fixture->fakes().string(), .home = home}});
    ASSERT_TRUE(cloned) << cloned.error();
  }
  std::filesystem::path workbench() const { return home / "vellumo-surfaces" / "Demo"; }
  // The argument is the script the fake bun runs as its build, so a test can make the build fail
  // with "exit 1". The search path names a folder that is not created, which leaves the override
  // as the only way to find bun.
  surface::toolchain::ToolEnv env(std::string_view build = surface_test::COPY_TO_DIST) const {
    return {.path_list = (dir() / "empty").string(), .bun_override = surface_test::fake_bun(dir() / "fakes", build),
            .temp_dir = dir().path()};
  }
  // The two stars unwrap the lookup's result and then the row inside it, so this may be called
  // only while demo has a row.
  surface::install::SurfaceInstallRow row() const { return **surface::install::surface_install_get(store(), "demo"); }
  // Swaps the version in the fixture's manifest, where 5 is the length of "1.0.0", commits it and
  // clones again. After that the workbench is ahead of the installed copy, which is still the old
  // version.
  void publish(std::string_view version) {
    std::string manifest = surface_test::manifest_json("demo");
    manifest.replace(manifest.find("1.0.0"), 5, version);
    fixture->commit(repo, {{"surface.json", manifest}});
    ASSERT_NO_FATAL_FAILURE(clone());
  }

  // These initialisers run when the fixture is constructed, before SetUp, so they may use dir()
  // but not the services.
  std::filesystem::path home = dir() / "home";
  std::optional<test_support::GitFixture> fixture{std::in_place, dir() / "git"};
  std::filesystem::path repo;
};

TEST_F(SurfaceUpgrade, RebuildsTheWorkbenchAndReinstallsIt) {
  ASSERT_NO_FATAL_FAILURE(publish("2.0.0"));
  // A later time than at the first installation, so that installed_at shows whether the surface
  // was really installed again.
  m_clock.set(1'800'000'000);
  auto upgraded = patch::surface_upgrade(services(), {.surface_id = " demo ", .env = env()});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_TRUE(upgraded->built) << test_support::read_file(dir() / "logs" / "surface-builds" / "Demo.log");
  EXPECT_EQ(upgraded->failed_step, std::nullopt);
  EXPECT_EQ(upgraded->workbench, workbench().string());
  EXPECT_EQ(upgraded->bundle_root, (workbench() / "dist").string());
  ASSERT_TRUE(upgraded->surface);
  EXPECT_EQ(upgraded->surface->version, "2.0.0");
  EXPECT_EQ(upgraded->surface->installed_at, 1'800'000'000u);
  EXPECT_EQ(upgraded->surface->origin.commit, fixture->head(repo));
  // The answer could be right while the store was not updated, so the row is read back as well.
  EXPECT_EQ(row().installed_at, 1'800'000'000);
  EXPECT_TRUE(std::filesystem::exists(dir() / "logs" / "surface-builds" / "Demo.log"));
}

TEST_F(SurfaceUpgrade, AFailedBuildLeavesTheInstallationAsItWas) {
  const auto before = row();
  const std::string installed_manifest = read_text(dir() / "surfaces" / "demo" / "surface.json");
  // There has to be a newer version in the workbench, or an installation replaced by mistake would
  // look the same as the old one.
  ASSERT_NO_FATAL_FAILURE(publish("3.0.0"));

  auto failed = patch::surface_upgrade(services(), {.surface_id = "demo", .env = env("exit 1")});
  // A failed build is an answer, not an error: the call returns a view with built false, the step
  // that failed and no surface.
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(core::json::compact(core::json::to_ordered(*failed)),
            R"({"surface_id":"demo","workbench":")" + workbench().string() + R"(","bundle_root":")" +
                (workbench() / "dist").string() + R"(","built":false,"failed_step":"build","surface":null})");

  // Without an override and with nothing on the search path, the run stops at the toolchain step,
  // before any build.
  auto no_bun = patch::surface_upgrade(services(), {.surface_id = "demo", .env = {.path_list = (dir() / "empty").string()}});
  ASSERT_TRUE(no_bun) << no_bun.error();
  EXPECT_FALSE(no_bun->built);
  EXPECT_EQ(no_bun->failed_step, "toolchain");

  // Row and files are both checked, since either could have been changed without the other.
  EXPECT_EQ(row().version, before.version);
  EXPECT_EQ(row().installed_at, before.installed_at);
  EXPECT_EQ(read_text(dir() / "surfaces" / "demo" / "surface.json"), installed_manifest);
}

TEST_F(SurfaceUpgrade, RefusesWhatItCannotRebuild) {
  EXPECT_EQ(patch::surface_upgrade(services(), {.surface_id = "  "}).error(),
            "surface_upgrade needs the id of an installed surface");
  EXPECT_EQ(patch::surface_upgrade(services(), {.surface_id = "other"}).error(),
            "no surface 'other' is installed — there is nothing to upgrade");

  // Installed straight from a folder, so its origin is local and there is no workbench to rebuild.
  // The separate folder name keeps it apart from the default bundle folder.
  const auto local = surface_test::make_bundle(dir(), "local", "", "local-bundle");
  ASSERT_TRUE(surface_ops::surface_install(services(), {.bundle = local.string()}));
  EXPECT_EQ(patch::surface_upgrade(services(), {.surface_id = "local"}).error(),
            "'local' was installed from the folder " + local.string() +
                ", not from a workbench clone — upgrade rebuilds a cloned surface, so edit that folder and install it "
                "again");

  // The row of demo is still there and still names the workbench, so the refusal comes from
  // looking for the folder on disk.
  std::filesystem::remove_all(workbench());
  EXPECT_EQ(patch::surface_upgrade(services(), {.surface_id = "demo", .env = env()}).error(),
            "the workbench of 'demo' at " + workbench().string() +
                " is gone — the source is needed before it can be rebuilt");
}

}  // namespace
