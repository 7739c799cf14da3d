/*
 * Runs whole installs, origin detection and removals against a temporary store and a surfaces
 * folder beside it. An install walks the bundle, copies it to a staging folder, moves that into
 * place and writes the registry row. The tests break this at different points and then check that
 * the disk and the registry still agree. Removal and deletion of a workbench are tested the same
 * way. Failures come from injected system call errors, from SQL triggers, or from changing the
 * bundle between the walk and the copy.
 */
#include "surface/install/apply.h"
#include "surface/install/file_tree.h"
#include "surface/install/origin.h"
#include "surface/install/remove.h"

#include "support/os_fault.h"
#include "support/run_program.h"
#include "support/store_test.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

using namespace surface::install;
using surface_test::make_bundle;
using surface_test::mode_of;
using surface_test::write_file;

class Install : public test_support::StoreTest {
 protected:
  std::filesystem::path surfaces() const { return dir() / "surfaces"; }
  // States a local origin outright, so these tests don't depend on whether the temporary folder
  // lies inside a git clone.
  core::Result<SurfaceInstallRow> install(const std::filesystem::path& bundle, std::int64_t at = 100) const {
    return install_bundle_from(store(), surfaces(), bundle, at, Origin::local(bundle));
  }
  // Hidden names are listed too, so a leftover staging folder shows up in the comparisons. A
  // surfaces folder that was never made counts as empty, and the names are sorted because
  // directory iteration has no fixed order.
  std::vector<std::string> surfaces_entries() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(surfaces())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(surfaces())) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(Install, CopiesTheListedFilesWithTheirModesAndWritesTheRow) {
  const auto bundle = make_bundle(dir(), "demo", R"(,"backend":{"command":" bin/server "},"methods":["demo.ping"])");
  write_file(bundle / "bin" / "server", "#!/bin/sh\n");
  write_file(bundle / "app.js", "x");
  // The source modes are deliberately wrong both ways: a plain file with every permission and a
  // backend program that can't be executed. The copies must get modes by role, 0755 for the
  // backend command and 0644 for the others.
  std::filesystem::permissions(bundle / "app.js", std::filesystem::perms::all);
  std::filesystem::permissions(bundle / "bin" / "server", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto row = install(bundle);
  ASSERT_TRUE(row) << row.error().text();
  const auto target = surfaces() / "demo";
  EXPECT_EQ(row->install_dir, target.string());
  EXPECT_EQ(mode_of(target / "bin" / "server"), 0755u);
  EXPECT_EQ(mode_of(target / "app.js"), 0644u);
  EXPECT_EQ(mode_of(target / "surface.json"), 0644u);
  EXPECT_EQ(surface_test::read_text(target / "app.js"), "x");
  // The stored manifest is written anew from the parsed one. The command is trimmed, and fields
  // the bundle left out, such as args and cli, appear with their defaults.
  EXPECT_EQ(row->manifest_json,
            R"({"id":"demo","name":"Demo","version":"1.0.0","entry":"index.html","description":"",)"
            R"("contributes":[{"slot":"nav","title":"Demo","icon":"generic"}],"backend":{"command":"bin/server","args":[]},)"
            R"("methods":["demo.ping"],"cli":null})");
  auto stored = surface_install_get(store(), "demo");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->manifest_json, row->manifest_json);
  EXPECT_EQ(surfaces_entries(), std::vector<std::string>{"demo"});
}

TEST_F(Install, ReinstallingTheSameFolderReplacesTheCopyAndKeepsOneRow) {
  const auto bundle = make_bundle(dir());
  write_file(bundle / "old.txt", "old");
  ASSERT_TRUE(install(bundle, 100));
  std::filesystem::remove(bundle / "old.txt");
  write_file(bundle / "new.txt", "new");
  // The origin is the same folder spelled with an extra '.' step. It must still count as equal, or
  // the reinstall would be refused as coming from elsewhere.
  auto again = install_bundle_from(store(), surfaces(), bundle, 200, Origin::local(dir() / "." / "bundle"));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->installed_at, 200);
  // The new copy replaces the old folder as a whole. A merge would leave the deleted file behind.
  EXPECT_FALSE(std::filesystem::exists(surfaces() / "demo" / "old.txt"));
  EXPECT_TRUE(std::filesystem::exists(surfaces() / "demo" / "new.txt"));
  EXPECT_EQ(surface_install_list(store())->size(), 1u);
  EXPECT_EQ(surfaces_entries(), std::vector<std::string>{"demo"});
}

TEST_F(Install, RefusesAnotherOriginAndAnUnregisteredFolderWritingNothing) {
  const auto first = make_bundle(dir(), "demo", "", "first");
  // Both bundles have the id 'demo', and their folders alone set them apart.
  const auto second = make_bundle(dir(), "demo", "", "second");
  ASSERT_TRUE(install(first));
  auto other = install(second);
  ASSERT_FALSE(other);
  // This refusal is placed at the new bundle, while the one for the unregistered folder below is
  // placed at the folder in the way.
  EXPECT_EQ(other.error().path, second);
  EXPECT_EQ(other.error().message,
            "'demo' is already installed from the folder " + first.string() + ", but this bundle comes from the folder " +
                second.string() +
                " — an install is only ever replaced by a bundle with the same origin, so nothing was written (remove 'demo' "
                "first if you mean to switch)");

  const auto leftover = make_bundle(dir(), "left", "", "left");
  // A folder without a row could hold anything, so the install must neither adopt nor replace it.
  std::filesystem::create_directories(surfaces() / "left");
  auto blocked = install(leftover);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), "surface error at " + (surfaces() / "left").string() +
                                        ": 'left' is not registered but its directory already exists — remove the directory by "
                                        "hand, then install again");
  EXPECT_EQ(surfaces_entries(), (std::vector<std::string>{"demo", "left"}));
  EXPECT_EQ(surface_install_list(store())->size(), 1u);
}

TEST_F(Install, ASurfacesFolderThatCannotBeMadeIsReported) {
  // A plain file occupies the path where the folder should be made.
  write_file(surfaces(), "a plain file");
  auto refused = install(make_bundle(dir()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "surface error at " + surfaces().string() + ": cannot create the surfaces directory: Not a directory");
  EXPECT_TRUE(surface_install_list(store())->empty());
}

TEST_F(Install, ABundleThatVanishesMidCopyLeavesNoStagingBehind) {
  const auto bundle = make_bundle(dir());
  write_file(bundle / "b.txt", "b");
  // The file stays on disk and just its opening fails. 'b.txt' sorts before 'index.html' and is
  // copied first, so the staging folder has content that must be cleared away.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::openat>(ENOENT, {.path_has = "index.html"});
  auto refused = install(bundle);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, bundle / "index.html");
  EXPECT_EQ(refused.error().message, "cannot copy 'index.html': No such file or directory");
  EXPECT_TRUE(surfaces_entries().empty());
  EXPECT_TRUE(surface_install_list(store())->empty());
}

// Runs `change` once, just before the staging folder is made: after the walk, before the copy.
class BetweenWalkAndCopy {
 public:
  // Swaps one entry in the process-wide table of system calls, so no second hook may be active at
  // the same time.
  explicit BetweenWalkAndCopy(std::function<void()> change) {
    pending() = std::move(change);
    core::os::os().mkdir = &mkdir_after_change;
  }
  // Restores the real call first and then drops the change, which may refer to variables of the
  // test.
  ~BetweenWalkAndCopy() {
    core::os::os().mkdir = core::os::real_os().mkdir;
    pending() = nullptr;
  }
  // The destructor of a copy would put the real call back while the first hook is still meant to
  // be active.
  BetweenWalkAndCopy(const BetweenWalkAndCopy&) = delete;
  BetweenWalkAndCopy& operator=(const BetweenWalkAndCopy&) = delete;

 private:
  // The table holds a plain function pointer, which can't capture anything, so the change to run
  // is kept in a static that the replacement can reach.
  static std::function<void()>& pending() {
    static std::function<void()> change;
    return change;
  }
  static int mkdir_after_change(const char* path, mode_t mode) {
    // The change is taken out of its slot before it runs. A folder made by the change itself
    // therefore can't start it again, and later staging folders don't repeat it. Other folders are
    // created as usual.
    if (std::string_view(path).find(".staging-") != std::string_view::npos && pending()) std::exchange(pending(), nullptr)();
    return core::os::real_os().mkdir(path, mode);
  }
};

TEST_F(Install, CopiesOnlyTheFilesTheWalkSaw) {
  const auto bundle = make_bundle(dir());
  write_file(bundle / "big.bin", "small");
  write_file(bundle / "sub" / "x.txt", "inside");
  write_file(dir() / "outside" / "x.txt", "outside");
  // The cases share one bundle and run in order. The folder swap is last because nothing puts the
  // real folder back after it.
  const struct {
    std::string what;
    std::function<void()> change;
    std::string message;
  } cases[] = {
      {"a file that grew", [&] { std::ofstream(bundle / "big.bin", std::ios::app) << std::string(1 << 20, 'x'); },
       "cannot copy 'big.bin': it changed while the bundle was being installed — nothing was installed; install again "
       "once nothing is writing to the bundle"},
      {"a file put in another's place", [&] {
         // The replacement has the same five bytes as the original, so neither size nor content
         // gives it away. The copy must notice that it is a different file.
         write_file(bundle / "new.bin", "small");
         std::filesystem::rename(bundle / "new.bin", bundle / "big.bin");
       },
       "cannot copy 'big.bin': it changed while the bundle was being installed — nothing was installed; install again "
       "once nothing is writing to the bundle"},
      {"a folder swapped for a link", [&] {
         // Opening the file by its path would now follow the link and copy one from outside the
         // bundle.
         std::filesystem::rename(bundle / "sub", dir() / "sub-was");
         std::filesystem::create_directory_symlink(dir() / "outside", bundle / "sub");
       },
       "cannot copy 'sub/x.txt': it changed while the bundle was being installed — nothing was installed; install again "
       "once nothing is writing to the bundle"},
  };
  for (const auto& c : cases) {
    // The lambda ends the hook's life as soon as the install returns, so the checks and the repair
    // below use the real call.
    auto refused = [&] {
      BetweenWalkAndCopy hook(c.change);
      return install(bundle);
    }();
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message, c.message) << c.what;
    EXPECT_TRUE(surfaces_entries().empty()) << c.what;
    EXPECT_TRUE(surface_install_list(store())->empty()) << c.what;
    // Puts back the small file that the walk is to see in the next case.
    write_file(bundle / "big.bin", "small");
  }
}

// The copy reaches each file's folder from the last one's, not from the root: a chain of 300
// folders with a file in each took 45,000 folder opens before.
TEST_F(Install, ADeepBundleOpensEachFolderAFewTimesNotOncePerNameOfItsPath) {
  const auto bundle = make_bundle(dir());
  std::filesystem::path folder = bundle;
  for (int level = 0; level < 300; ++level) {
    folder /= "d";
    write_file(folder / "f.txt", "x");
  }
  // Works as a budget: opens past the first 3,000 fail. That is ten for each of the 300 levels,
  // whereas starting from the root each time needs 1 + 2 + ... + 300, about 45,000.
  const auto budget = test_support::OsFault::fail<&core::os::OsCalls::openat>(EMFILE, {.skip = 3000, .times = -1});
  auto row = install(bundle);
  ASSERT_TRUE(row) << row.error().text();
  // Confirms that the budget was never reached, and not merely that the install got by despite a
  // failed open.
  EXPECT_EQ(budget.failed(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(surfaces() / "demo" / std::filesystem::relative(folder, bundle) / "f.txt"));
}

// Deeper than a path can name, the walk stops instead of recursing on: 10,000 levels used to
// overflow the stack.
TEST_F(Install, ABundleDeeperThanAPathCanNameIsRefusedByTheWalk) {
  const auto bundle = make_bundle(dir());
  const std::string name(250, 'n');
  std::filesystem::path folder = bundle;
  // Made one name at a time: the whole path is too long for the system to take.
  int fd = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds 251 bytes with its slash. Seventeen make 4,267, past the Linux path limit of
  // 4,096, while sixteen make 4,016.
  for (int level = 0; level < 17; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    folder /= name;
  }
  ::close(fd);
  auto refused = install(bundle);
  // Cleans up before the assertions, because a failing ASSERT returns at once and would leave the
  // deep tree behind.
  EXPECT_EQ(files::remove_tree(bundle / name), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot read this folder: File name too long");
  EXPECT_EQ(refused.error().path, folder);
  EXPECT_TRUE(surfaces_entries().empty());
}

TEST_F(Install, AFailedModeIsReportedAtTheBundle) {
  const auto bundle = make_bundle(dir());
  // Files are handled in the order of the walk, so the skipped call belongs to 'index.html' and
  // the failing one to 'surface.json'.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::fchmod>(EPERM, {.skip = 1});
  auto refused = install(bundle);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "surface error at " + bundle.string() + ": cannot set the permissions of 'surface.json': Operation not permitted");
  EXPECT_TRUE(surfaces_entries().empty());
}

TEST_F(Install, AFailedRowWriteOnReinstallPutsThePreviousCopyBack) {
  const auto bundle = make_bundle(dir());
  write_file(bundle / "v.txt", "one");
  ASSERT_TRUE(install(bundle, 100));
  // Created after the first install, which has to succeed. It fires on updates, the path that a
  // second write of the same id takes.
  ASSERT_TRUE(store().conn()->exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON surface_install BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  write_file(bundle / "v.txt", "two");
  auto refused = install(bundle, 200);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "surface registry write failed: refused by test");
  // The content, the folder list and the stored time must all be those of the first install. A new
  // copy under an old row would be the worst outcome.
  EXPECT_EQ(surface_test::read_text(surfaces() / "demo" / "v.txt"), "one");
  EXPECT_EQ(surfaces_entries(), std::vector<std::string>{"demo"});
  EXPECT_EQ((*surface_install_get(store(), "demo"))->installed_at, 100);
}

TEST_F(Install, AFailedFirstRowWriteLeavesNothingBehind) {
  // With no earlier copy to return to, the folder itself has to go. If it stayed, the next install
  // would be refused because of an unregistered directory.
  ASSERT_TRUE(store().conn()->exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON surface_install BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  ASSERT_FALSE(install(make_bundle(dir())));
  EXPECT_TRUE(surfaces_entries().empty());
}

TEST_F(Install, AFailedSwapKeepsTheInstalledCopy) {
  const auto bundle = make_bundle(dir());
  write_file(bundle / "v.txt", "one");
  ASSERT_TRUE(install(bundle, 100));
  write_file(bundle / "v.txt", "two");
  // Just renames that involve the staging folder fail. Others still work, so the previous copy can
  // be set aside and brought back.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::rename>(EXDEV, {.path_has = ".staging-"});
  auto refused = install(bundle, 200);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "surface error at " + (surfaces() / "demo").string() +
                                        ": cannot move the staged bundle into place: Invalid cross-device link");
  EXPECT_EQ(surface_test::read_text(surfaces() / "demo" / "v.txt"), "one");
  EXPECT_EQ(surfaces_entries(), std::vector<std::string>{"demo"});
}

TEST_F(Install, ACloneStyleBackslashNameCannotWriteOutsideStaging) {
  const auto bundle = make_bundle(dir());
  // Read with slashes, the name climbs two levels from the staging folder: past the surfaces
  // folder and into the test's own folder. The first check looks there, the second one level
  // higher.
  write_file(bundle / "..\\..\\escaped", "x");
  ASSERT_FALSE(install(bundle));
  EXPECT_FALSE(std::filesystem::exists(dir() / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(surfaces() / ".." / ".." / "escaped"));
  EXPECT_TRUE(surfaces_entries().empty());
}

// A real clone: git init, an https GitHub origin and one commit, with the bundle one folder down.
class GitOrigin : public Install {
 protected:
  // The base set-up must run first, since the paths below need its temporary folder. A skip here
  // keeps the test body from running at all.
  void SetUp() override {
    Install::SetUp();
    if (!std::filesystem::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
    m_repo = dir() / "clone";
    // Making the bundle also creates the clone folder around it, which the git commands need as
    // their working directory.
    m_bundle = make_bundle(dir(), "demo", "", "clone/dist");
    git({"init", "-q"});
    git({"remote", "add", "origin", "https://github.com/Some/Repo.git"});
    git({"add", "."});
    // The identity is passed on the command line, so the commit works on a machine where git has
    // no user configured.
    git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "first"});
  }
  void git(std::vector<std::string> args) const {
    test_support::ProgramOptions options;
    options.cwd = m_repo;
    auto run = test_support::run_program("/usr/bin/git", args, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  std::filesystem::path m_repo, m_bundle;
};

TEST_F(GitOrigin, ABundleInsideAGithubCloneGetsAGitOriginWithTheCloneRoot) {
  auto origin = detect_origin(m_bundle);
  ASSERT_EQ(origin.kind, Origin::Kind::Git) << origin.describe();
  // The owner and name are lowered and the '.git' ending is dropped, so different spellings of one
  // remote give one origin.
  EXPECT_EQ(origin.repo, "some/repo");
  // Compared in canonical form, because the temporary folder may itself be reached through a link.
  EXPECT_EQ(origin.workbench, std::filesystem::canonical(m_repo));
  ASSERT_TRUE(origin.commit);
  EXPECT_EQ(origin.commit->size(), 40u);
  EXPECT_FALSE(origin.dirty);

  // The new file lies in the clone but outside the bundle, and still marks the origin as dirty.
  write_file(m_repo / "untracked", "");
  EXPECT_TRUE(detect_origin(m_bundle).dirty);
  // This call works out the origin by itself, unlike the fixture's helper, which is told one.
  auto row = install_bundle(store(), surfaces(), m_bundle, 5);
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ((*surface_install_get(store(), "demo"))->origin.repo, "some/repo");
}

TEST_F(GitOrigin, WithoutGitOrTooDeepTheOriginIsLocal) {
  const char* saved = std::getenv("PATH");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string path = saved ? saved : "";
  ::setenv("PATH", (dir() / "nothing-here").c_str(), 1);
  // Runs while PATH names a folder that doesn't exist, so git can't be found. PATH is restored
  // before any check can end the test.
  auto without_git = detect_origin(m_bundle);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(without_git.kind, Origin::Kind::Local);
  EXPECT_EQ(without_git.path, std::filesystem::canonical(m_repo)) << "the clone's root, not the bundle";

  // Five folders below the clone's root is one too many for the search, so the origin falls back
  // to the bundle folder itself. Its parent, four below, still finds the clone, which fixes the
  // limit from both sides.
  const auto deep = make_bundle(dir(), "deep", "", "clone/a/b/c/d/e");
  auto too_deep = detect_origin(deep);
  EXPECT_EQ(too_deep.kind, Origin::Kind::Local);
  EXPECT_EQ(too_deep.path, deep);
  EXPECT_EQ(detect_origin(dir() / "clone/a/b/c/d").kind, Origin::Kind::Git);
}

class Remove : public Install {
 protected:
  // Writes a row alone and creates no folder, so a test can claim any path as the workbench.
  void put_git(std::string id, std::filesystem::path workbench, bool dirty = false) const {
    ASSERT_TRUE(surface_install_put(store(), {.surface_id = id, .name = "N", .version = "1", .install_dir = "/x",
                                              .manifest_json = "{}", .installed_at = 1,
                                              .origin = Origin::git("o/r", std::move(workbench), std::nullopt, dirty)}));
  }
  std::filesystem::path root() const { return dir() / "workbenches"; }
};

TEST_F(Remove, RemovesTheFolderThenTheRow) {
  // An unknown id is answered with false and is not an error.
  EXPECT_EQ(remove_install(store(), surfaces(), "nobody"), false);
  ASSERT_TRUE(install(make_bundle(dir())));
  EXPECT_EQ(remove_install(store(), surfaces(), " demo "), true);
  EXPECT_FALSE(std::filesystem::exists(surfaces() / "demo"));
  EXPECT_FALSE(*surface_install_get(store(), "demo"));

  ASSERT_TRUE(install(make_bundle(dir())));
  // The files are deleted behind the registry's back. The row must still be removable, or the
  // surface would stay listed for good.
  std::filesystem::remove_all(surfaces() / "demo");
  EXPECT_EQ(remove_install(store(), surfaces(), "demo"), true) << "a row whose folder is gone still goes";
}

TEST_F(Remove, LeavesTheSurfaceWholeOrGoneWhateverFailsPartWay) {
  const auto bundle = make_bundle(dir());
  // Twenty files and the fixture's two make the 22 that are counted after the failed removal.
  for (int i = 0; i < 20; ++i) write_file(bundle / "files" / std::to_string(i), "x");
  ASSERT_TRUE(install(bundle));
  const auto count_files = [&] {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(surfaces() / "demo")) files += entry.is_regular_file();
    return files;
  };
  {
    // Removal depends on moving the folder aside with a rename. If that fails, the row and all the
    // files must still be in place. The block ends the fault before the next attempt.
    const auto fault = test_support::OsFault::fail<&core::os::OsCalls::rename>(EACCES);
    auto refused = remove_install(store(), surfaces(), "demo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "surface error at " + (surfaces() / "demo").string() +
                                          ": could not remove the installed files: Permission denied");
  }
  EXPECT_TRUE(*surface_install_get(store(), "demo"));
  EXPECT_EQ(count_files(), 22);

  // Deleting the files fails part-way once the row is gone: nothing lists a half surface.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::unlinkat>(EACCES, {.skip = 5});
  EXPECT_EQ(remove_install(store(), surfaces(), "demo"), true);
  EXPECT_FALSE(*surface_install_get(store(), "demo"));
  EXPECT_FALSE(std::filesystem::exists(surfaces() / "demo"));
}

TEST_F(Remove, WorkbenchDeletionRefusesRatherThanGuesses) {
  ASSERT_TRUE(install(make_bundle(dir())));
  put_git("outside", dir() / "elsewhere");
  put_git("itself", root());
  // Each case has its own reason: a confirmation with a zero for the 'o', an id with no row, a
  // local origin, a workbench outside the root, and one that is the root itself. The last shows
  // that a workbench must lie strictly inside, or one deletion would take every clone.
  const struct { std::string id, confirmation; std::filesystem::path at; std::string message; } cases[] = {
      {"demo", "dem0", root(), "deleting the workbench folder needs its surface id typed exactly ('demo') — nothing was removed"},
      {"ghost", "ghost", root(),
       "'ghost' has no registry row, so Vellumo cannot tell which folder is its workbench — nothing was removed"},
      {"demo", "demo", root(),
       "'demo' was installed from a local folder (the folder " + (dir() / "bundle").string() +
           "), which is yours and never a workbench Vellumo cloned — delete it yourself; nothing was removed"},
      {"outside", "outside", dir() / "elsewhere",
       (dir() / "elsewhere").string() + " is not inside the workbench folder " + root().string() +
           " — Vellumo deletes no folder it did not clone; nothing was removed"},
      {"itself", "itself", root(),
       root().string() + " is not inside the workbench folder " + root().string() +
           " — Vellumo deletes no folder it did not clone; nothing was removed"},
  };
  // The root has to exist, so that no case can pass merely because there was nothing to delete.
  std::filesystem::create_directories(root());
  for (const auto& c : cases) {
    auto refused = remove_workbench(store(), root(), c.id, c.confirmation);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error().path, c.at) << c.id;
    EXPECT_EQ(refused.error().message, c.message) << c.id;
  }
  EXPECT_TRUE(std::filesystem::exists(dir() / "bundle"));
}

TEST_F(Remove, WorkbenchDeletionDeletesOnlyTheCloneAndKeepsTheRow) {
  write_file(root() / "repo" / "file", "x");
  // The row is marked dirty so that the note has uncommitted changes to mention. The note speaks
  // of the time of the install, not of the present state.
  put_git("demo", root() / "repo", true);
  // Both the id and the typed confirmation are trimmed before they are compared.
  auto removed = remove_workbench(store(), root(), " demo", "demo ");
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_TRUE(removed->removed);
  EXPECT_EQ(removed->note, "deleted; it had uncommitted changes when it was installed");
  EXPECT_FALSE(std::filesystem::exists(root() / "repo"));
  EXPECT_TRUE(std::filesystem::exists(root()));
  // The installed copy doesn't need its workbench, so the surface stays registered.
  EXPECT_TRUE(*surface_install_get(store(), "demo"));

  // The row still names the folder, so a second call gets as far as looking for it. Its absence is
  // a success with nothing removed, not an error.
  auto again = remove_workbench(store(), root(), "demo", "demo");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->removed);
  EXPECT_EQ(again->note, "the workbench folder was already gone");
}

}  // namespace
