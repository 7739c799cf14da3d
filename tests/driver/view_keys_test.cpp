// The keys of every view the desktop program sends the page, in the order they are written, held
// to one committed list. The page's mirror of the views is held to the same list, so a renamed or
// moved field fails a test on both sides instead of an answer the page misreads.
#include "driver/chat_views.h"
#include "driver/colour_palette.h"
#include "driver/context_file.h"
#include "driver/curated_index_view.h"
#include "driver/preferences.h"
#include "driver/provider_views.h"
#include "driver/surface_package_views.h"
#include "driver/surface_views.h"
#include "surface/toolchain/toolchain_views.h"
#include "support/fake_tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Builds one JSON object that maps the name of each view type to the list of its field keys, then
// compares its text byte for byte with a golden file. The template collects the keys that
// visit_fields reports for a default-made view, and the test calls it once per view type. Ordered
// JSON is used at both levels, so a field or a view that changes place fails just as a renamed one
// does. A new view is held to the list only once it has its own line in the test.
template <class View>
nlohmann::ordered_json keys_of() {
  auto keys = nlohmann::ordered_json::array();
  // The callback ignores the value, so a default-made view is enough, and a nested view adds only
  // its own key here, not its inner ones.
  visit_fields(View{}, [&](const char* key, const auto&) { keys.push_back(key); });
  return keys;
}

}  // namespace

TEST(ViewKeys, EveryViewThePageReadsWritesTheGoldenKeysInOrder) {
  namespace toolchain = surface::toolchain;
  // Plain nlohmann::json would sort the names; this type keeps insertion order, so the lines below
  // must stay in the golden file's order.
  auto views = nlohmann::ordered_json::object();
  views["ChatThreadView"] = keys_of<driver::chat::ChatThreadView>();
  views["ChatMessageView"] = keys_of<driver::chat::ChatMessageView>();
  views["ChatThreadSearchHit"] = keys_of<driver::chat::ChatThreadSearchHit>();
  views["ContextFileView"] = keys_of<driver::context_file::ContextFileView>();
  views["PaletteView"] = keys_of<driver::colour_palette::PaletteView>();
  views["PreferenceView"] = keys_of<driver::preferences::PreferenceView>();
  views["LlmAuthMethodView"] = keys_of<driver::providers::LlmAuthMethodView>();
  views["LlmCatalogProviderView"] = keys_of<driver::providers::LlmCatalogProviderView>();
  views["LlmProviderView"] = keys_of<driver::providers::LlmProviderView>();
  views["LlmModelOptionView"] = keys_of<driver::providers::LlmModelOptionView>();
  views["LlmModelsView"] = keys_of<driver::providers::LlmModelsView>();
  views["SurfaceContributionView"] = keys_of<driver::surface::SurfaceContributionView>();
  views["SurfaceOriginView"] = keys_of<driver::surface::SurfaceOriginView>();
  views["SurfaceView"] = keys_of<driver::surface::SurfaceView>();
  views["SurfacesView"] = keys_of<driver::surface::SurfacesView>();
  views["SurfaceWorkbenchView"] = keys_of<driver::surface::SurfaceWorkbenchView>();
  views["RegistrySurfaceView"] = keys_of<driver::curated_index::RegistrySurfaceView>();
  views["RegistryView"] = keys_of<driver::curated_index::RegistryView>();
  views["ToolView"] = keys_of<toolchain::ToolView>();
  views["ToolchainView"] = keys_of<toolchain::ToolchainView>();
  views["InstallStepView"] = keys_of<toolchain::InstallStepView>();
  views["InstallRunView"] = keys_of<toolchain::InstallRunView>();
  views["SurfaceStepView"] = keys_of<driver::surface::SurfaceStepView>();
  views["SurfaceCloneView"] = keys_of<driver::surface::SurfaceCloneView>();
  views["SurfaceBuildView"] = keys_of<driver::surface::SurfaceBuildView>();
  const std::string golden = test_support::read_file(std::string(VELLUMO_SOURCE_DIR) + "/tests/driver/golden/view_keys.json");
  // Stops on an empty text before the comparison prints the whole object as a difference.
  ASSERT_FALSE(golden.empty());
  // dump(2) ends without a newline, so one is added to match the golden file's last byte.
  EXPECT_EQ(views.dump(2) + "\n", golden);
}
