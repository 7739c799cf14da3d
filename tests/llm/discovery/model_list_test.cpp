// Reading model lists in every shape providers send, and the cache text.
#include "llm/discovery/discovery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using llm::LlmError;
using llm::discovery::ModelEntry;

// An entry built without a label holds nullopt, which is how the expected lists below say that the
// parser must report no label at all.
ModelEntry entry(std::string id, std::optional<std::string> label = std::nullopt) {
  return {.id = std::move(id), .label = std::move(label)};
}

// The second "a" is dropped whole, so its label "A" is not moved onto the first one. A bare string
// counts as an id and the blank one is skipped. " c " is trimmed before it is compared, so it
// equals the id "c" and leaves no label.
TEST(ParseModels, TakesFirstOfEachIdInOrderAndDropsLabelsEqualToTheId) {
  const auto r = llm::discovery::parse_models(R"({"data":[
      {"id":"a"}, {"id":"a","display_name":"A"}, "b", "  ", {"model":"c","displayName":" c "}]})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (std::vector{entry("a"), entry("b"), entry("c")}));
}

// A 2 MB list holds some 300,000 ids; searching the ids taken for each took minutes.
TEST(ParseModels, DropsRepeatsInAListOfThreeHundredThousandIds) {
  std::string body = R"({"data":[)";
  // The modulo makes the second half repeat the first: i = 150'000 writes "m0" again, so exactly
  // 150,000 distinct ids remain and the last one kept is "m149999".
  for (int i = 0; i < 300'000; ++i) body += fmt::format(R"({}"m{}")", i == 0 ? "" : ",", i % 150'000);
  body += "]}";
  auto entries = llm::discovery::parse_models(body);
  ASSERT_TRUE(entries) << entries.error().text();
  ASSERT_EQ(entries->size(), 150'000u);
  EXPECT_EQ(entries->front().id, "m0");
  EXPECT_EQ(entries->back().id, "m149999");
}

// An id that is blank or no string gives way to the next entry or key: with id 7 the name "x" is
// taken. For labels the two cases differ: a blank display_name ends the search with no label,
// while a number there lets "label" supply "L". Ids differing only in case stay apart.
TEST(ParseModels, AcceptsEveryListShape) {
  const struct {
    const char* body;
    std::vector<ModelEntry> expected;
  } cases[] = {
      {R"([" x ", "y"])", {entry("x"), entry("y")}},
      {R"({"models":[{"name":"m"}]})", {entry("m")}},
      {R"({"data":"not a list","models":[{"name":"m"}]})", {entry("m")}},
      {R"({"data":[{"id":7,"name":"x"}]})", {entry("x")}},
      {R"({"data":[{"id":"  ","name":"skipped"},{"id":"kept"}]})", {entry("kept")}},
      {R"({"data":[{"id":"m","display_name":" Model M ","label":"ignored"}]})", {entry("m", "Model M")}},
      {R"({"data":[{"id":"m","display_name":"  ","label":"not used either"}]})", {entry("m")}},
      {R"({"data":[{"id":"m","display_name":3,"label":"L"}]})", {entry("m", "L")}},
      {R"([1, true, null, ["nested"], {"owned_by":"x"}, "Case", "case"])", {entry("Case"), entry("case")}},
  };
  for (const auto& c : cases) {
    const auto r = llm::discovery::parse_models(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

// A body with no list at all and a list with nothing usable in it get different messages; blank
// ids count as nothing usable.
TEST(ParseModels, RefusesBodiesWithoutUsableEntries) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"object":"list"})", "the provider's model list has no data/models array"},
      {R"("just text")", "the provider's model list has no data/models array"},
      {R"({"data":["", "  "]})", "the provider answered with an empty model list"},
      {R"([])", "the provider answered with an empty model list"},
  };
  for (const auto& c : cases) {
    const auto r = llm::discovery::parse_models(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), LlmError::provider(c.message)) << c.body;
  }
  const auto not_json = llm::discovery::parse_models("<html>");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind, LlmError::Kind::Provider);
  // Only the fixed prefix is compared, since the text after it is the detail of the parse failure.
  EXPECT_TRUE(not_json.error().message.starts_with("the provider's model list is not JSON: ")) << not_json.error().message;
}

// An entry without a label is written with no "label" key. Reading is a little wider than writing:
// a null label means none, and unknown keys are ignored.
TEST(ModelCache, RoundTripsThroughTheCompactText) {
  const std::vector list{entry("gpt", "GPT"), entry("plain"), entry("ünï", "Ü")};
  const auto text = llm::discovery::models_json(list);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, R"([{"id":"gpt","label":"GPT"},{"id":"plain"},{"id":"ünï","label":"Ü"}])");
  EXPECT_EQ(llm::discovery::parse_cached(*text), list);
  EXPECT_EQ(llm::discovery::parse_cached(R"([{"label":null,"id":"x","extra":1}])"), std::vector{entry("x")});
}

// The cache reader is stricter than parse_models: a "data" wrapper and bare strings are refused
// here, and one bad element, such as the 3 after a good entry, discards the whole list.
TEST(ModelCache, UnreadableOrEmptyTextCountsAsNoCache) {
  for (const char* text : {"[]", "{}", R"({"data":[{"id":"x"}]})", "not json", "", R"(["x"])", R"([{"id":1}])",
                           R"([{"id":"x","label":5}])", R"([{"id":"x"},3])"}) {
    EXPECT_FALSE(llm::discovery::parse_cached(text)) << text;
  }
}

}  // namespace
