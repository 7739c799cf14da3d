/*
 * Checks how a build of a surface folder is named, reported and run. A folder path is reduced to
 * an id that can serve as a file name, a build report is turned into the view that callers see as
 * JSON, and one whole build runs with a fake bun. The view carries the build's own outcome in ok
 * and failed_step, apart from the error that surface_build can return instead of a view.
 */
#include "driver/surface_build.h"

#include "core/json/view_json.h"
#include "support/services_test.h"
#include "surface/support/bundle_fixture.h"
#include "surface/support/fake_bun.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace surface_ops = driver::surface;
namespace build = surface::build;

// Outer spaces and trailing slashes go first, then the last segment is kept, with a backslash also
// counting as a separator. What is not safe becomes a dash: "wow now!" gives "wow-now-", and the
// two bytes of the accented letter give one dash. When no segment is left, the id falls back to
// "surface".
TEST(SurfaceBuildFolderId, KeepsTheLastSegmentsSafeCharacters) {
  const struct {
    std::string_view folder;
    std::string_view id;
  } cases[] = {
      {"  ~/code/My Surface/  ", "My-Surface"},
      {"C:\\work\\x\\", "x"},
      {"", "surface"},
      {"///", "surface"},
      {"/", "surface"},
      {"/src/caf\xc3\xa9", "caf-"},
      {"/src/wow now!", "wow-now-"},
      {"keep_.-Case9", "keep_.-Case9"},
  };
  for (const auto& c : cases) EXPECT_EQ(surface_ops::surface_build_folder_id(c.folder), c.id) << c.folder;
}

TEST(SurfaceBuildView, AReportWithoutAManifestStillNamesTheBundle) {
  build::SurfaceBuildReport report{.folder = "/r", .bundle_root = "/r/dist", .log_path = "/l.log"};
  report.steps.push_back({build::BuildStep::Toolchain, {.detail = "'find the toolchain' finished", .ok = true}});
  report.steps.push_back({build::BuildStep::Install, {.detail = "broken", .ok = false}});
  // With no manifest in the report, the fields taken from it come out as null or empty, while
  // install_with still points at the bundle root.
  report.failed_step = build::BuildStep::Install;
  const auto view = surface_ops::surface_build_view(report);
  EXPECT_EQ(core::json::compact(core::json::to_ordered(view)),
            R"({"folder":"/r","bundle_root":"/r/dist","log_path":"/l.log","ok":false,"failed_step":"install",)"
            R"("steps":[{"step":"toolchain","ok":true,"detail":"'find the toolchain' finished"},)"
            R"({"step":"install","ok":false,"detail":"broken"}],"surface_id":null,"name":null,"version":null,)"
            R"("entry":null,"programs":[],"files":0,"install_with":{"arguments":{"bundle":"/r/dist"},"tool":"surface_install"}})");
  // Handed to the model, the same view lists its keys alphabetically.
  EXPECT_EQ(core::json::to_sorted(view).begin().key(), "bundle_root");

  report.failed_step.reset();
  EXPECT_FALSE(surface_ops::surface_build_view(report).ok);  // no manifest, no failed step: still not ok
  EXPECT_EQ(surface_ops::surface_build_view(report).failed_step, std::nullopt);
}

class SurfaceBuildOperation : public test_support::ServicesTest {};

TEST_F(SurfaceBuildOperation, FindsBunThroughTheOverrideBeforeThePath) {
  const auto repo = dir() / "repo";
  surface_test::write_file(repo / "surface.json", surface_test::manifest_json("demo"));
  const auto bun = surface_test::fake_bun(dir() / "elsewhere");
  const auto log = surface_ops::surface_build_log_path(m_paths, "repo");
  EXPECT_EQ(log, dir() / "logs" / "surface-builds" / "repo.log");
  // The search path names a folder that is not created here, so bun can be found only through the
  // override. The spaces around the folder must be trimmed for the build to find it.
  auto view = surface_ops::surface_build(
      {.folder = fmt::format(" {} ", repo.string()),
                   .log_path = log,
                   .env = {.path_list = (dir() / "empty").string(), .bun_override = bun, .temp_dir = dir().path()}});
  ASSERT_TRUE(view) << view.error();
  // Having a view is not enough, since a view can also describe a failed build.
  EXPECT_TRUE(view->ok);
  EXPECT_EQ(view->surface_id, "demo");
  EXPECT_EQ(view->files, 2u);
}

}  // namespace
