/*
 * Checks the tool declarations that are sent to models. A golden JSON file holds the expected text
 * in the OpenAI shape, and the Anthropic shape is checked against the same file, so the two cannot
 * drift apart. The rest covers validation and the tools that change installed surfaces.
 */
#include "agent/tool_catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

std::string golden_text() {
  std::ifstream file(std::string(VELLUMO_SOURCE_DIR) + "/tests/agent/golden/tool_declarations.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// The declarations are the system's own text: any drift in a name, description or schema shows here.
TEST(ToolSpecs, OpenAiShapesMatchTheGoldenDeclarationsExactly) {
  nlohmann::json shapes = nlohmann::json::array();
  for (const auto& declaration : agent::tool_specs()) shapes.push_back(declaration.openai_shape());
  const std::string golden = golden_text();
  // A file that cannot be opened reads as empty text, so this stops with a clear failure before
  // the comparison.
  ASSERT_FALSE(golden.empty());
  // Compared as text: the file needs two-space indentation, sorted keys and one final newline.
  EXPECT_EQ(shapes.dump(2) + "\n", golden);
}

TEST(ToolSpecs, AnthropicShapesCarryTheSameDeclarations) {
  const auto golden = nlohmann::json::parse(golden_text());
  const auto declarations = agent::tool_specs();
  // The loop indexes the golden array by position, so unequal lengths must stop the test here.
  ASSERT_EQ(declarations.size(), golden.size());
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    const auto& function = golden[i]["function"];
    EXPECT_EQ(declarations[i].anthropic_shape(), (nlohmann::json{{"name", function["name"]},
                                                          {"description", function["description"]},
                                                          {"input_schema", function["parameters"]}}))
        << declarations[i].name;
  }
}

TEST(ToolSpecs, PassTheRequestBuildersValidation) {
  const auto declarations = agent::tool_specs();
  auto valid = llm::tools::ToolSpec::validate_all(declarations);
  EXPECT_TRUE(valid) << valid.error().text();
}

// Every window re-reads the installed surfaces after these tools, and only after them.
TEST(ToolCatalogue, MarksTheToolsThatChangeTheInstalledSurfaces) {
  std::vector<std::string_view> marked;
  for (const auto& tool : agent::tool_table()) {
    if (agent::changes_surfaces(tool.name)) marked.push_back(tool.name);
  }
  EXPECT_EQ(marked, (std::vector<std::string_view>{"surface_install", "surface_upgrade", "surface_remove"}));
  // The name must match in full; a longer one with the same beginning does not count.
  EXPECT_FALSE(agent::changes_surfaces("surface_installs"));
}
