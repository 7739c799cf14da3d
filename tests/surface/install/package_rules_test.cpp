/*
 * Checks the rules an install applies to a manifest and a list of bundle paths: which commands
 * count as programs, which mode a file gets, how paths are folded for comparison, and which name
 * clashes refuse a bundle. The tests call these functions directly on values built in memory and
 * create no files. One helper builds the manifests, and its deliberate padding shows which fields
 * a rule trims and which it leaves alone.
 */
#include "surface/install/package_rules.h"

#include <gtest/gtest.h>

namespace {

using surface::manifest::SurfaceBackend;
using surface::manifest::SurfaceCli;
using surface::manifest::SurfaceManifest;
namespace install = surface::install;

// An absent argument leaves its whole section out of the manifest, so {} means "not declared", not
// "an empty command".
SurfaceManifest with_programs(std::optional<std::string> backend, std::optional<std::string> cli) {
  SurfaceManifest manifest{.id = " demo ", .name = " Demo "};
  if (backend) manifest.backend = SurfaceBackend{.command = *backend, .args = {" --port ", "1"}};
  if (cli) manifest.cli = SurfaceCli{.command = *cli};
  return manifest;
}

TEST(DeclaredPrograms, AreTheTrimmedBackendThenCliCommands) {
  EXPECT_EQ(install::declared_programs(with_programs(" bin/server ", "bin/cli")),
            (std::vector<std::string>{"bin/server", "bin/cli"}));
  EXPECT_TRUE(install::declared_programs(with_programs({}, {})).empty());
}

TEST(ModeFor, GivesProgramsExecuteBitsComparingFoldedPaths) {
  // Both sides are folded before they are compared: "bin\Server" becomes "bin/server" and so
  // matches that path. Only a declared command earns 0755; the last row shows that lying under
  // bin/ is not enough.
  const struct { SurfaceManifest manifest; std::string path; unsigned mode; } cases[] = {
      {with_programs(" bin/server ", {}), "bin/server", 0755},
      {with_programs(" bin/server ", {}), "BIN/Server", 0755},
      {with_programs(" bin/server ", {}), "index.html", 0644},
      {with_programs(" bin/server ", {}), "surface.json", 0644},
      {with_programs("bin\\Server", {}), "bin/server", 0755},
      {with_programs("bin/s", "bin/s"), "bin/s", 0755},
      {with_programs({}, {}), "bin/server", 0644},
  };
  for (const auto& c : cases) EXPECT_EQ(install::mode_for(c.manifest, c.path), c.mode) << c.path;
}

TEST(Folded, LowerCasesFullUnicodeAndTurnsBackslashesIntoSlashes) {
  EXPECT_EQ(install::folded("Docs\\README.md"), "docs/readme.md");
  EXPECT_EQ(install::folded("ÉTÉ/Ωmega"), "été/ωmega");
  // In UTF-8 the result is three bytes from two, so a folded path can be longer than its input.
  EXPECT_EQ(install::folded("\u0130"), "i\u0307");  // one character becomes two
}

TEST(NormalizedManifest, TrimsOnlyTheTwoCommands) {
  auto normalized = install::normalized_manifest("/b", with_programs(" bin/server ", " bin/cli "));
  EXPECT_EQ(normalized.backend->command, "bin/server");
  EXPECT_EQ(normalized.cli->command, "bin/cli");
  EXPECT_EQ(normalized.backend->args, (std::vector<std::string>{" --port ", "1"}));
  EXPECT_EQ(normalized.id, " demo ");
  EXPECT_EQ(normalized.name, " Demo ");
}

TEST(CheckCaseCollisions, NamesTheSecondSpellingInListOrder) {
  const std::string tail = "' and another spelling of it) — a case-insensitive disk would silently overwrite one with the "
                           "other, so the bundle is refused";
  auto docs = install::check_case_collisions("/b/surface.json", {{"docs/Readme.md", 1}, {"docs/README.md", 2}});
  ASSERT_FALSE(docs);
  // text() puts the manifest's path before the reason; message, used below, holds the reason
  // alone.
  EXPECT_EQ(docs.error().text(), "surface error at /b/surface.json: bundle has two entries that differ only by case ('docs/README.md" + tail);
  // Here only the folder's case differs: "A/x" folds to "a/x", so whole paths must be compared,
  // not just file names.
  auto folders = install::check_case_collisions("/b/surface.json", {{"A/x", 1}, {"a/x", 1}});
  ASSERT_FALSE(folders);
  EXPECT_NE(folders.error().message.find("('a/x'"), std::string::npos);
  EXPECT_TRUE(install::check_case_collisions("/b/surface.json", {{"a/x", 1}, {"a/y", 1}, {"b/x", 1}}));
}

TEST(CheckCaseCollisions, NamesABadByteThatReadsAsItsReplacementCharacter) {
  // Neither name has a capital that differs, so blaming case would mislead; the clash appears only
  // once \xff is shown as U+FFFD.
  auto replaced = install::check_case_collisions("/b/surface.json", {{"docs/a\xff.md", 1}, {"docs/a\uFFFD.md", 1}});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message,
            "bundle has two entries that read as one name ('docs/a\uFFFD.md' and another spelling of it) once a byte "
            "that is not UTF-8 is shown as U+FFFD — no list could tell them apart, so the bundle is refused");
  // The same bad byte on both sides: those two truly differ only by case.
  auto cased = install::check_case_collisions("/b/surface.json", {{"A\xff", 1}, {"a\xff", 1}});
  ASSERT_FALSE(cased);
  EXPECT_TRUE(cased.error().message.starts_with("bundle has two entries that differ only by case")) << cased.error().message;
}

}  // namespace
