/*
 * Checks the life of an installed surface: installing it from a folder, listing and viewing it,
 * removing it, and refusing to delete its workbench. An installation exists twice, as a row in the
 * store and as a folder under surfaces, and several tests make the two disagree on purpose. The
 * views are built from the row and its stored manifest, so they are compared with what was
 * installed, including trimmed values and the order of their JSON keys.
 */
#include "driver/surfaces.h"

#include "core/json/view_json.h"
#include "driver/surface_files.h"
#include "support/ended_pid.h"
#include "support/services_test.h"
#include "surface/install/install_rows.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <functional>

namespace {

namespace surface_ops = driver::surface;
using surface_test::make_bundle;
using surface_test::write_file;

class SurfaceOperations : public test_support::ServicesTest {};

TEST_F(SurfaceOperations, InstallAnswersTheViewOfTheStoredRow) {
  // The third argument is spliced into the manifest as raw JSON, which is why it starts with a
  // comma. The spaces around the first method are there to be trimmed.
  const auto bundle = make_bundle(dir(), "demo",
                                  R"(,"backend":{"command":"bin/s"},"methods":[" demo.ping ","demo.echo"])");
  write_file(bundle / "bin" / "s", "");
  auto view = surface_ops::surface_install(services(), {.bundle = "  " + bundle.string() + "  "});
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->surface_id, "demo");
  EXPECT_EQ(view->install_dir, (dir() / "surfaces" / "demo").string());
  EXPECT_EQ(view->entry, "index.html");
  EXPECT_TRUE(view->has_backend);
  EXPECT_EQ(view->methods, (std::vector<std::string>{"demo.ping", "demo.echo"}));
  // This is the time the fixture's clock starts at, not the real one, so it can be compared
  // exactly.
  EXPECT_EQ(view->installed_at, 1'700'000'000u);
  // The description holds the folder without the spaces it was passed with. A local origin leaves
  // repo, commit and workbench null.
  EXPECT_EQ(core::json::compact(core::json::to_ordered(view->origin)),
            R"({"kind":"local","repo":null,"commit":null,"workbench":null,"dirty":false,"description":"the folder )" +
                bundle.string() + "\"}");
}

TEST_F(SurfaceOperations, InstallRefusesABlankOrMissingFolderFirst) {
  EXPECT_EQ(surface_ops::surface_install(services(), {.bundle = "  "}).error(),
            "choose the folder that holds surface.json — nothing was installed");
  write_file(dir() / "file", "x");
  EXPECT_EQ(surface_ops::surface_install(services(), {.bundle = (dir() / "file").string()}).error(),
            (dir() / "file").string() + " is not a folder — nothing was installed");
  // The folder is fine here and the manifest is not, so the refusal names the path of surface.json
  // and the rule the id breaks.
  auto invalid = surface_ops::surface_install(services(), {.bundle = make_bundle(dir(), "Bad-Id").string()});
  EXPECT_EQ(invalid.error(), "surface error at " + (dir() / "bundle" / "surface.json").string() +
                                 ": id 'Bad-Id' must be kebab-case (lowercase letters, digits, single dashes)");
}

TEST_F(SurfaceOperations, ListSkipsARowWhoseStoredManifestNoLongerParses) {
  ASSERT_TRUE(surface_ops::surface_install(services(), {.bundle = make_bundle(dir(), "good").string()}));
  // Written straight into the store, because an installation would refuse a manifest without a
  // name. It stands for a row that was stored earlier and can no longer be read.
  ASSERT_TRUE(surface::install::surface_install_put(
      store(), {.surface_id = "broken", .name = "Broken", .version = "1", .install_dir = "/x", .manifest_json = R"({"id":"x"})",
                .origin = surface::install::Origin::local("/src")}));
  auto list = surface_ops::surfaces_list(services());
  ASSERT_TRUE(list) << list.error();
  // One unreadable row must not make the whole list fail, so the call succeeds and leaves that row
  // out.
  ASSERT_EQ(list->surfaces.size(), 1u);
  EXPECT_EQ(list->surfaces[0].surface_id, "good");
  EXPECT_EQ(list->install_dir, (dir() / "surfaces").string());
  EXPECT_EQ(list->trust.size(), 304u);

  // Viewed on its own, the same row does report its error. Column 10 is the closing brace of the
  // ten-character manifest, where the parser finds that name is missing.
  auto broken = surface_ops::surface_view(**surface::install::surface_install_get(store(), "broken"));
  EXPECT_EQ(broken.error(), "the stored manifest of surface 'broken' no longer parses: surface error at /x: not a valid surface "
                            "manifest: missing field `name` at line 1 column 10");
}

TEST_F(SurfaceOperations, EveryReadFindsARemovalKilledBeforeItsRowWentPutRight) {
  ASSERT_TRUE(surface_ops::surface_install(services(), {.bundle = make_bundle(dir(), "demo").string()}));
  const auto installed = dir() / "surfaces" / "demo";
  const struct {
    std::string_view name;
    // Both readers return the surface id on success, so one comparison serves them both and a
    // failure shows its own text.
    std::function<std::string()> read;  // what it saw of "demo"
  } readers[] = {
      {"list", [&] {
         auto list = surface_ops::surfaces_list(services());
         return !list ? list.error() : list->surfaces.size() == 1 ? list->surfaces[0].surface_id : "no surface listed";
       }},
      {"read", [&] {
         auto read = surface_ops::surface_read(services(), {.surface_id = "demo", .path = "surface.json"});
         return read ? read->surface_id : read.error();
       }},
  };
  for (const auto& reader : readers) {
    // A removal first moves the folder aside under a name that holds its process id. The id used
    // here belongs to a process that has ended, so no running removal can still own the folder.
    const auto aside = dir() / "surfaces" / fmt::format(".removed-demo-{}-7", test_support::ended_pid());
    std::filesystem::rename(installed, aside);
    // The row still exists, so the reader has to move the folder back before it answers. Each
    // round relies on this, since the next one renames the same folder again.
    EXPECT_EQ(reader.read(), "demo") << reader.name;
    EXPECT_TRUE(std::filesystem::exists(installed / "surface.json")) << reader.name;
    EXPECT_FALSE(std::filesystem::exists(aside)) << reader.name;
  }
}

TEST_F(SurfaceOperations, ViewsTrimContributionsAndKeepTheirKeyOrder) {
  const auto bundle = dir() / "spaced";
  // The manifest is written by hand because the spaces inside the contribution are what the view
  // has to trim.
  write_file(bundle / "surface.json", R"({"id":"sp","name":"Sp","version":"1","entry":"index.html",)"
                                      R"("contributes":[{"slot":" nav ","title":" Demo ","icon":" generic "}]})");
  write_file(bundle / "index.html", "");
  auto view = surface_ops::surface_install(services(), {.bundle = bundle.string()});
  ASSERT_TRUE(view) << view.error();
  auto json = core::json::to_ordered(*view);
  EXPECT_EQ(json["contributes"][0].dump(), R"({"slot":"nav","title":"Demo","icon":"generic"})");
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The order is that of the view's fields, not the alphabet: surface_id comes first and
  // contributes after entry.
  EXPECT_EQ(keys, (std::vector<std::string>{"surface_id", "name", "version", "install_dir", "entry", "contributes",
                                             "has_backend", "methods", "installed_at", "origin"}));
}

TEST_F(SurfaceOperations, UninstallAnswersWhetherSomethingWasInstalled) {
  ASSERT_TRUE(surface_ops::surface_install(services(), {.bundle = make_bundle(dir()).string()}));
  EXPECT_EQ(surface_ops::surface_uninstall(services(), {.surface_id = " demo "}), true);
  // Uninstalling a surface that is not there is no error; the call succeeds and answers false.
  EXPECT_EQ(surface_ops::surface_uninstall(services(), {.surface_id = "demo"}), false);
  EXPECT_FALSE(std::filesystem::exists(dir() / "surfaces" / "demo"));
}

TEST_F(SurfaceOperations, RemovingAWorkbenchNeedsAHomeFolder) {
  const char* saved = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once the
  // environment is changed below.
  const std::string home = saved ? saved : "";
  ::unsetenv("HOME");
  auto refused = surface_ops::surface_remove_workbench(services(), {.surface_id = "demo", .confirmation = "demo"});
  ::setenv("HOME", (dir() / "missing-home").c_str(), 1);
  // A HOME that names a folder which does not exist is treated like no HOME at all, with the same
  // refusal.
  auto missing = surface_ops::surface_remove_workbench(services(), {.surface_id = "demo", .confirmation = "demo"});
  ::setenv("HOME", dir().path().c_str(), 1);
  // With a usable HOME the check reaches the confirmation. The id is trimmed to demo, but x does
  // not match it, so the call stops before anything is deleted.
  auto wrong = surface_ops::surface_remove_workbench(services(), {.surface_id = " demo ", .confirmation = "x"});
  if (saved) ::setenv("HOME", home.c_str(), 1);
  const std::string no_home = "no HOME directory is set, so there is nowhere to create a surface bundle — pass dir instead";
  EXPECT_EQ(refused.error(), no_home);
  EXPECT_EQ(missing.error(), no_home);
  EXPECT_EQ(wrong.error(), "surface error at " + (dir() / "vellumo-surfaces").string() +
                               ": deleting the workbench folder needs its surface id typed exactly ('demo') — nothing was "
                               "removed");
}

}  // namespace
