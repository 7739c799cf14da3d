#include "desktop_commands/dispatch_fixture.h"
#include "desktop_commands/surface_scheme.h"
#include "surface/support/bundle_fixture.h"

#include "driver/paths.h"
#include "driver/surfaces.h"
#include "surface/install/surfaces_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace {

using surface::backend::BackendScope;

class SurfaceCommands : public test_support::DispatchTest {
 protected:
  void block_store() { std::ofstream(dir() / "app.vellumo") << "a file where the folder should be"; }
  std::string bundle_args(std::string_view id = "demo") {
    const auto bundle = surface_test::make_bundle(dir(), id, "", std::string(id) + "-bundle");
    return nlohmann::json({{"bundleRoot", bundle.string()}}).dump();
  }
  std::size_t changes() const { return events_named("surfaces://changed").size(); }
};

TEST_F(SurfaceCommands, InstallAndRemovalTellEveryWindowOnlyWhenSomethingChanged) {
  const auto view = ok("surface_install", bundle_args());
  EXPECT_EQ(view["surface_id"], "demo");
  ASSERT_EQ(changes(), 1u);
  const auto event = events_named("surfaces://changed").front();
  EXPECT_EQ(event.target, "*");
  EXPECT_TRUE(event.payload.is_null());

  const auto listed = ok("surfaces_list");
  ASSERT_EQ(listed["surfaces"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["surfaces"][0]["surface_id"], "demo");

  EXPECT_EQ(ok("surface_uninstall", R"({"surfaceId":"demo"})"), true);
  EXPECT_EQ(changes(), 2u);
  EXPECT_EQ(ok("surface_uninstall", R"({"surfaceId":"demo"})"), false);
  EXPECT_EQ(changes(), 2u);
}

TEST_F(SurfaceCommands, RefusalsAreAnsweredUnchangedAndSendNoEvent) {
  std::filesystem::create_directories(dir() / "empty");
  EXPECT_FALSE(refusal("surface_install", nlohmann::json({{"bundleRoot", (dir() / "empty").string()}}).dump()).empty());
  ok("surface_install", bundle_args());
  const auto before = changes();
  EXPECT_FALSE(refusal("surface_remove_workbench", R"({"surfaceId":"demo","confirmation":"Demo"})").empty());
  EXPECT_EQ(changes(), before);
  EXPECT_EQ(refusal("surface_install", "{}"), "invalid args `bundleRoot` for command `surface_install`: command surface_install missing required key bundleRoot");
  EXPECT_EQ(refusal("surface_toolchain_install", R"({"tool":"bun","allowElevation":"yes"})"),
            "invalid args `allowElevation` for command `surface_toolchain_install`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(SurfaceCommands, AStoreThatCannotOpenFailsOnlyTheCommandsThatNeedIt) {
  block_store();
  for (const auto& [name, args] : std::initializer_list<std::pair<std::string_view, std::string>>{
           {"surfaces_list", "{}"},
           {"surface_install", bundle_args()},
           {"surface_uninstall", R"({"surfaceId":"demo"})"},
           {"surface_remove_workbench", R"({"surfaceId":"demo","confirmation":"demo"})"},
           {"surface_backend_call", R"({"surfaceId":"demo","request":{"method":"demo.ping"}})"}})
    EXPECT_EQ(refusal(name, args), "Not a directory") << name;
  EXPECT_EQ(changes(), 0u);
  EXPECT_TRUE(ok("surface_toolchain").is_object());
  EXPECT_FALSE(ok("surface_backend_status", R"({"surfaceId":"demo"})")["running"].get<bool>());
}

TEST_F(SurfaceCommands, BackendCallsReadBothRequestFormsStrictly) {
  const std::string frame = "invalid args `request` for command `surface_backend_call`: ";
  const struct {
    std::string_view args, refusal;
  } cases[] = {
      {R"({"surfaceId":"demo"})", "command surface_backend_call missing required key request"},
      {R"({"surfaceId":"demo","request":[]})", "invalid length 0, expected one or two elements"},
      {R"({"surfaceId":"demo","request":["a",1,2]})", "invalid length 3, expected one or two elements"},
      {R"({"surfaceId":"demo","request":[7]})", "invalid type: integer `7`, expected a string"},
      {R"({"surfaceId":"demo","request":{"params":1}})", "missing field `method`"},
      {R"({"surfaceId":"demo","request":{"method":"a","extra":1}})", "unknown field `extra`, expected `method` or `params`"},
      {R"({"surfaceId":"demo","request":{"method":"a","method":"b"}})", "duplicate field `method`"},
      {R"({"surfaceId":"demo","request":"demo.ping"})", "invalid type: string \"demo.ping\", expected a backend request"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("surface_backend_call", c.args), frame + std::string(c.refusal)) << c.args;
}

TEST_F(SurfaceCommands, BackendCallsAndStatusUseTheCallingWindowsScope) {
  ok("surface_install", bundle_args());
  const auto log = core().backends().log_path("demo", BackendScope::make("window-2"));
  for (const auto* request : {R"(["demo.ping"])", R"({"method":"demo.ping","params":{"a":1}})"}) {
    auto answer = call("surface_backend_call", std::string(R"({"surfaceId":"demo","request":)") + request + "}", "window-2");
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_TRUE(answer.error().starts_with("surface 'demo' backend: ")) << answer.error();
    EXPECT_TRUE(answer.error().ends_with(" (log: " + log.string() + ")")) << answer.error();
  }
  auto status = call("surface_backend_status", R"({"surfaceId":"demo"})", "window-2");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->dump(), nlohmann::ordered_json({{"surface_id", "demo"}, {"running", false}, {"pid", nullptr},
                                                    {"log_path", log.string()}})
                                .dump());
}

TEST_F(SurfaceCommands, TheSchemeServesInstalledFilesThroughTheSharedStore) {
  ok("surface_install", bundle_args());
  const auto app_dir = [this] { return shell().app_data_dir(); };
  const auto served = desktop_commands::respond(core(), app_dir, "vellumo-surface://localhost/demo/index.html?view=v1");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "<!doctype html><title>demo</title>\n");

  std::ofstream(dir() / "blocked") << "a file where a folder should be";
  desktop_commands::CoreState fresh(dir() / "logs");
  const auto refused = desktop_commands::respond(fresh, [this] { return dir() / "blocked" / "app.vellumo"; },
                                              "vellumo-surface://demo/index.html");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "the central db could not be opened: Not a directory");
}

// A `vellumo surface-install` stopped with Ctrl-Z while it holds the surfaces folder alone: the
// scheme and the commands answer on the main loop every window waits on, so they must answer,
// and serve again once the install goes on. An install or a removal asked for meanwhile changes nothing.
TEST_F(SurfaceCommands, TheSchemeAndCommandsAnswerWhileAStoppedInstallHoldsTheSurfacesFolder) {
  ok("surface_install", bundle_args());
  const auto other = bundle_args("other");
  const auto before = changes();
  const auto surfaces = driver::surface::default_surfaces_dir(driver::DataPaths::from_environment());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t installer = ::fork();
  if (installer == 0) {
    const auto alone = surface::install::SurfacesLock::take(surfaces, surface::install::SurfacesLock::Mode::Exclusive);
    (void)!::write(ready[1], "r", 1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, WUNTRACED), installer);
  ASSERT_TRUE(WIFSTOPPED(status));

  const auto app_dir = [this] { return shell().app_data_dir(); };
  auto reads = std::async(std::launch::async, [&] {
    return std::tuple(desktop_commands::respond(core(), app_dir, "vellumo-surface://demo/index.html"), call("surfaces_list"),
                      call("surface_install", other), call("surface_uninstall", R"({"surfaceId":"demo"})"));
  });
  const bool answered = reads.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::kill(installer, answered ? SIGCONT : SIGKILL);  // a hung read is let go, to fail rather than hang
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  ASSERT_TRUE(answered) << "a read or a change waited on the stopped install";
  const auto [refused, listed, installed, uninstalled] = reads.get();
  const std::string held = "an install or removal in another program has held the surfaces folder for over 300 ms (it may be "
                           "stopped) — try again once it has finished; ";
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, held + "nothing was read");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), held + "nothing was read");
  for (const auto* changed : {&installed, &uninstalled}) {
    ASSERT_FALSE(*changed) << changed->value().dump();
    EXPECT_TRUE(changed->error().ends_with(held + "nothing was changed")) << changed->error();
  }
  EXPECT_EQ(changes(), before);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(surfaces)) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"demo"}) << "a refused install leaves no staged copy";

  const auto served = desktop_commands::respond(core(), app_dir, "vellumo-surface://demo/index.html");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "<!doctype html><title>demo</title>\n");
  EXPECT_EQ(ok("surfaces_list")["surfaces"].size(), 1u);
  EXPECT_EQ(ok("surface_install", other)["surface_id"], "other");
  EXPECT_EQ(ok("surface_uninstall", R"({"surfaceId":"demo"})"), true);
}

}  // namespace

namespace {

TEST_F(SurfaceCommands, BuildingAFolderWithoutAManifestIsAFailedToolchainStep) {
  std::filesystem::create_directories(dir() / "repo");
  const auto view = ok("surface_build", nlohmann::json({{"folder", (dir() / "repo").string()}}).dump());
  EXPECT_EQ(view["ok"], false);
  EXPECT_EQ(view["failed_step"], "toolchain");
  EXPECT_EQ(view["log_path"].get<std::string>().ends_with("logs/surface-builds/repo.log"), true) << view.dump();
  EXPECT_EQ(changes(), 0u);
}

}  // namespace
