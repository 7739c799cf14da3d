/*
 * Checks tool declarations from their names to the JSON sent to providers. Validation is expected
 * to stop at the first problem and return a Config error whose exact message is compared, both for
 * one spec and for a list. The shape tests compare dumped text, so key order and left-out keys
 * count as well. The helpers param and config_error keep each case down to the detail it is about.
 */
#include "llm/tools/tool_declaration.h"

#include <gtest/gtest.h>

namespace {

// The defaults make a valid parameter apart from its name, so a case spells out only what it wants
// to be wrong or different.
llm::tools::ToolParam param(std::string name, bool required = false, std::string description = "d",
                     llm::tools::ToolParamKind kind = llm::tools::ToolParamKind::String) {
  return {.name = std::move(name), .description = std::move(description), .kind = kind, .required = required};
}

// Success becomes the text "<ok>", so one comparison covers both outcomes. For a failure the error
// kind is checked here, on behalf of every caller.
std::string config_error(const llm::Result<void>& r) {
  if (r) return "<ok>";
  EXPECT_EQ(r.error().kind, llm::LlmError::Kind::Config);
  return r.error().message;
}

}  // namespace

TEST(ToolName, FollowsTheSnakeCaseRule) {
  // The length limit is tested on both sides, 64 and 65 characters. Digits and underscores are
  // fine inside a name but not as its first character.
  const struct { std::string name; bool ok; } cases[] = {
      {"read_file", true},  {"a", true},          {"a1_b2", true},        {std::string(64, 'a'), true},
      {"", false},          {std::string(65, 'a'), false}, {"1abc", false}, {"_abc", false},
      {"readFile", false},  {"read-file", false}, {"read file", false},   {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(llm::tools::is_valid_tool_name(c.name), c.ok) << c.name;
}

TEST(ToolSpecValidate, ReportsTheFirstProblem) {
  auto declaration = llm::tools::ToolSpec::make("notes", "takes notes");
  EXPECT_EQ(config_error(declaration.validate()), "<ok>");

  auto long_name = llm::tools::ToolSpec::make(std::string(65, 'a'), "d");
  EXPECT_EQ(config_error(long_name.validate()),
            "tool name '" + std::string(65, 'a') + "' must be lowercase snake_case and at most 64 characters");
  EXPECT_EQ(config_error(llm::tools::ToolSpec::make("", "d").validate()),
            "tool name '' must be lowercase snake_case and at most 64 characters");
  // A description made only of spaces counts as missing.
  EXPECT_EQ(config_error(llm::tools::ToolSpec::make("notes", "   ").validate()), "tool 'notes' has no description");

  const struct { std::vector<llm::tools::ToolParam> params; std::string_view message; } cases[] = {
      {{param("Path")}, "tool 'notes' has a parameter named 'Path', which is not lowercase snake_case"},
      {{param("path"), param("path", true)}, "tool 'notes' declares 'path' twice"},
      {{param("path", false, " \t")}, "tool 'notes' parameter 'path' has no description"},
      // Parameters are checked in order: the bad name comes before the later repeat.
      {{param("a"), param("B"), param("a")}, "tool 'notes' has a parameter named 'B', which is not lowercase snake_case"},
  };
  for (const auto& c : cases) {
    // Replaces the whole list, so no case sees the parameters of the one before it.
    declaration.params = c.params;
    EXPECT_EQ(config_error(declaration.validate()), c.message);
  }
}

TEST(ToolSpecValidate, ListRefusesRepeatedNamesAfterEachSpecsOwnChecks) {
  auto a = llm::tools::ToolSpec::make("notes", "d");
  a.params = {param("path")};
  auto b = llm::tools::ToolSpec::make("search", "d");
  b.params = {param("path")};  // the same parameter name in another tool is fine
  EXPECT_EQ(config_error(llm::tools::ToolSpec::validate_all(std::vector{a, b})), "<ok>");
  EXPECT_EQ(config_error(llm::tools::ToolSpec::validate_all({})), "<ok>");

  // The two specs named "notes" are not neighbours, so comparing adjacent entries would miss the
  // repeat.
  EXPECT_EQ(config_error(llm::tools::ToolSpec::validate_all(std::vector{a, b, a})), "two tools are both named 'notes'");
  auto bad_repeat = llm::tools::ToolSpec::make("notes", "");
  // The second spec has two faults, a repeated name and an empty description. The expected message
  // is about the description, so a spec's own checks must run before the comparison of names.
  EXPECT_EQ(config_error(llm::tools::ToolSpec::validate_all(std::vector{a, bad_repeat})), "tool 'notes' has no description");
}

TEST(ToolSpecShapes, WriteSortedKeysAndRequiredInDeclarationOrder) {
  auto declaration = llm::tools::ToolSpec::make("write_file", "Writes a file");
  declaration.params = {param("path", true, "where"), param("content", true, "what"),
                 param("force", false, "overwrite", llm::tools::ToolParamKind::Boolean)};
  // The properties come out sorted, with "content" before "path", while "required" is an array and
  // keeps the declared order, "path" before "content". The optional "force" is absent from it.
  EXPECT_EQ(declaration.openai_shape().dump(),
            R"({"function":{"description":"Writes a file","name":"write_file","parameters":{"properties":{)"
            R"("content":{"description":"what","type":"string"},"force":{"description":"overwrite","type":"boolean"},)"
            R"("path":{"description":"where","type":"string"}},"required":["path","content"],"type":"object"}},)"
            R"("type":"function"})");
  // The schema is the same one parameters() builds, here under "input_schema" and without the
  // outer "function" wrapper.
  EXPECT_EQ(declaration.anthropic_shape().dump(),
            R"({"description":"Writes a file","input_schema":)" + declaration.parameters().dump() + R"(,"name":"write_file"})");
}

TEST(ToolSpecShapes, OmitRequiredWhenNoParameterIsRequired) {
  auto declaration = llm::tools::ToolSpec::make("list", "d");
  // With nothing required the key is left out instead of being written as an empty array, whereas
  // "properties" stays even when empty.
  EXPECT_EQ(declaration.parameters().dump(), R"({"properties":{},"type":"object"})");
  declaration.params = {param("limit", false, "how many", llm::tools::ToolParamKind::Integer),
                 param("filter", false, "which", llm::tools::ToolParamKind::Object)};
  EXPECT_EQ(declaration.parameters().dump(),
            R"({"properties":{"filter":{"description":"which","type":"object"},)"
            R"("limit":{"description":"how many","type":"integer"}},"type":"object"})");
}
