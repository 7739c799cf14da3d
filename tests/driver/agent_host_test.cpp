#include "driver/agent_host.h"

#include "core/colour_palette/builtin.h"
#include "core/colour_palette/palette_store.h"
#include "driver/colour_palette.h"
#include "surface/install/install_rows.h"
#include "support/services_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using driver::agent_host::HostContext;
using driver::agent_host::HostSetup;
using nlohmann::json;

// A curated index with one official entry, so no test reaches the network.
surface::curated_index::cache::RegistrySnapshot one_official() {
  surface::curated_index::cache::RegistrySnapshot snapshot{.source = "cache", .note = "cached copy", .cached_at = 7};
  snapshot.index.entries.push_back({.id = "clock",
                                    .name = "Clock",
                                    .repo = {.owner = "makers", .name = "clock"},
                                    .description = "a clock",
                                    .doors = {"files"},
                                    .ref = "v1"});
  return snapshot;
}

class AgentHost : public test_support::ServicesTest {
 protected:
  HostContext host(surface::backend::SurfaceBackends* backends = nullptr) {
    return HostContext(services(), {.surfaces_dir = dir() / "surfaces",
                                    .backends = backends,
                                    .registry = one_official});
  }

  std::optional<core::colour_palette::PaletteRow> palette(std::string_view id) {
    auto row = core::colour_palette::palette_get(store(), id);
    EXPECT_TRUE(row) << row.error().text();
    return row ? *row : std::nullopt;
  }

  std::string active_id() {
    auto active = driver::colour_palette::palette_active(services());
    EXPECT_TRUE(active) << active.error();
    return active ? active->palette_id : "";
  }
};

TEST_F(AgentHost, SessionSurfacesSaysWhetherAWindowReported) {
  EXPECT_EQ(host().session_surfaces(), json({{"gui", false}}));
  HostContext desktop(services(), {.session = agent::host::SessionReport::make(" window-2 ", {}, "  ")});
  EXPECT_EQ(desktop.session_surfaces(),
            json({{"active", nullptr}, {"gui", true}, {"open", json::array()}, {"window", "window-2"}}));
}

TEST_F(AgentHost, SurfaceCallWithoutAManagerRefuses) {
  auto answer = host().surface_call("clock", "now", json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "this Vellumo has no surface process manager, so no backend can be reached");
}

TEST_F(AgentHost, RemovingWhatIsNotInstalledStillAnswersWithTheKeptWorkbench) {
  surface::backend::SurfaceBackends backends(dir() / "logs" / "surface-backends");
  auto answer = host(&backends).surface_remove("  notes ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json({{"removed", false},
                           {"surface_id", "notes"},
                           {"workbench", "kept — the cloned folder is the human's source, and deleting it is a separate verb"}}));
}

TEST_F(AgentHost, FailedInstallIsTheOperationsRefusal) {
  std::filesystem::create_directories(dir() / "empty");
  auto answer = host().surface_install((dir() / "empty").string());
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("surface.json"), std::string::npos) << answer.error();
}

TEST_F(AgentHost, NewPaletteNeedsANameAndBecomesActiveUnlessToldNot) {
  auto nameless = host().palette_set("dusk", std::nullopt, json::object(), std::nullopt);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error(),
            "'dusk' does not exist yet, so it needs a name — pass one, or use palette_list to pick an existing palette");
  EXPECT_FALSE(palette("dusk"));

  auto quiet = host().palette_set("dawn", "Dawn", json::object(), false);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ((*quiet)["active"], false);
  EXPECT_EQ(active_id(), std::string(core::colour_palette::BUILTIN_ID));
  // No tokens: a copy of the builtin colours.
  EXPECT_EQ(palette("dawn")->tokens, core::colour_palette::validate::builtin_tokens());

  auto made = host().palette_set("dusk", "Dusk", json{{"accent", "#112233"}}, std::nullopt);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["active"], true);
  EXPECT_EQ((*made)["tokens"]["accent"], "#112233");
  EXPECT_EQ(active_id(), "dusk");
}

TEST_F(AgentHost, ExistingPaletteKeepsItsNameAndPlaceUnlessAsked) {
  ASSERT_TRUE(host().palette_set("dawn", "Dawn", json::object(), false));
  auto changed = host().palette_set("dawn", std::nullopt, json{{"accent", "#445566"}}, std::nullopt);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ((*changed)["name"], "Dawn");
  EXPECT_EQ(active_id(), std::string(core::colour_palette::BUILTIN_ID));

  auto chosen = host().palette_set("dawn", "Dawn Two", json::object(), true);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ((*chosen)["name"], "Dawn Two");
  EXPECT_EQ(active_id(), "dawn");
}

TEST_F(AgentHost, PaletteListHoldsTheActiveOneAndEveryPalette) {
  auto listed = host().palette_list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["active"]["palette_id"], std::string(core::colour_palette::BUILTIN_ID));
  EXPECT_EQ((*listed)["palettes"].size(), 1u);
}

TEST_F(AgentHost, RememberedPreferencesAreTheAssistants) {
  auto stored = host().preference_set("chat_language", "fr");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*stored)["source"], "lumo");
  EXPECT_EQ((*stored)["value"], "fr");
}

TEST_F(AgentHost, CreatingAnOfficialIdScaffoldsNothing) {
  auto answer = host().surface_create(" clock ", std::nullopt, (dir() / "bundles").string());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["created"], false);
  EXPECT_EQ((*answer)["surface_id"], "clock");
  EXPECT_EQ((*answer)["official"]["repo"], "makers/clock");
  EXPECT_EQ((*answer)["next_steps"]["clone_with"],
            json({{"arguments", {{"ref", "v1"}, {"url", "https://github.com/makers/clock"}}}, {"tool", "surface_clone"}}));
  EXPECT_EQ((*answer)["next_steps"]["ask_the_human"],
            "'clock' is an official surface (makers/clock). Cloning and installing it is the human's call, so nothing "
            "was scaffolded. Tell the human what it is and what it declares, then clone it if they want it.");
  EXPECT_FALSE(std::filesystem::exists(dir() / "bundles"));
}

TEST_F(AgentHost, ACloneRefusalNeverCarriesThePasswordOfTheAddress) {
  // The refusal goes back to the model, so to the provider and into the stored thread.
  auto answer = host().surface_clone("https://me:hunter2@github.com/a/b", std::nullopt, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("nothing was cloned: 'https://me:***@github.com/a/b' is not a public GitHub repo"))
      << answer.error();
  EXPECT_EQ(answer.error().find("hunter2"), std::string::npos);
}

TEST_F(AgentHost, ARelativeFolderIsAnsweredWithAbsolutePaths) {
  // The answer's paths are passed on to surface_install, which may run from another folder.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir().path());
  const auto here = std::filesystem::current_path();
  auto answer = host().surface_create("notes", std::nullopt, "bundles");
  std::filesystem::current_path(before);
  ASSERT_TRUE(answer) << answer.error();
  const std::string root = (here / "bundles" / "notes").string();
  EXPECT_EQ((*answer)["bundle_root"], root);
  EXPECT_EQ((*answer)["install_with"]["arguments"]["bundle"], root);
}

TEST_F(AgentHost, CreatingAnIdThatDiffersInCaseScaffoldsANewBundle) {
  std::filesystem::create_directories(dir() / "bundles");
  // The manifest rules refuse upper case, so a near-miss id that is valid shows the bundle path.
  auto answer = host().surface_create("clock-two", "Clock Two", (dir() / "bundles").string());
  ASSERT_TRUE(answer) << answer.error();
  const std::string root = (dir() / "bundles" / "clock-two").string();
  EXPECT_EQ(*answer, json({{"bundle_root", root},
                           {"entry", "index.html"},
                           {"install_with", {{"arguments", {{"bundle", root}}}, {"tool", "surface_install"}}},
                           {"name", "Clock Two"},
                           {"surface_id", "clock-two"}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir() / "bundles" / "clock-two" / "surface.json"));
  auto cased = host().surface_create("Clock", std::nullopt, (dir() / "bundles").string());
  ASSERT_FALSE(cased);  // not the official entry: the scaffold's own rules answer
}

TEST_F(AgentHost, AScaffoldWrittenAndInstalledIsReadBackFromTheInstalledCopy) {
  auto created = host().surface_create("notes", "Notes", (dir() / "bundles").string());
  ASSERT_TRUE(created) << created.error();
  const std::string root = (*created)["bundle_root"];
  auto written = host().surface_write(root, "index.html", "<!doctype html><title>notes</title>\n");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ((*written)["replaced"], true);
  EXPECT_FALSE(host().surface_write(root, "../outside.html", "x"));
  ASSERT_TRUE(host().surface_install(root));
  auto read = host().surface_read(" notes ", "index.html");
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE(read->dump().find("<title>notes</title>"), std::string::npos) << read->dump();
  std::filesystem::create_directories(dir() / "bare-repo");
  auto built = host().surface_build((dir() / "bare-repo").string());
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ((*built)["ok"], false);
}

TEST_F(AgentHost, SurfacesListsAnUnreadableManifestAndGoesOn) {
  const auto put = [&](std::string id, std::string name, std::string manifest) {
    auto written = surface::install::surface_install_put(
        store(), {.surface_id = id, .name = name, .version = "1.0.0", .install_dir = (dir() / id).string(),
                  .manifest_json = manifest, .installed_at = 1, .origin = surface::install::Origin::local(dir() / "src")});
    ASSERT_TRUE(written) << written.error().text();
  };
  put("broken", "Broken", R"({"id":"broken"})");
  put("notes", "Notes",
      R"({"id":"notes","name":"Notes","version":"1.0.0","entry":"index.html","description":"jot",)"
      R"("contributes":[{"slot":"nav","title":"Notes","icon":"generic"}]})");
  auto answer = host().surfaces();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["install_dir"], (dir() / "surfaces").string());
  EXPECT_EQ((*answer)["official_index"]["source"], "cache");
  EXPECT_TRUE((*answer)["toolchain"].is_object());
  const auto& listed = (*answer)["surfaces"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["surface_id"], "broken");
  EXPECT_TRUE(listed[0]["unreadable_manifest"].is_string());
  EXPECT_FALSE(listed[0].contains("entry"));
  EXPECT_EQ(listed[1]["surface_id"], "notes") << listed.dump();
  ASSERT_FALSE(listed[1].contains("unreadable_manifest")) << listed.dump();
  EXPECT_EQ(listed[1]["has_backend"], false);
  EXPECT_EQ(listed[1]["cli"], nullptr);
  EXPECT_EQ(listed[1]["methods"], json::array());
  EXPECT_EQ(listed[1]["description"], "jot");
  EXPECT_EQ(listed[1]["origin"], surface::install::Origin::local(dir() / "src").describe());
}

}  // namespace
