// A refusal quotes outside input at most 200 characters long, whatever the input's size: a
// megabyte typed or pasted never becomes a megabyte of error text. A path is quoted by its own rule.
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "driver/colour_palette.h"
#include "driver/context_file.h"
#include "driver/preferences.h"
#include "driver/providers.h"
#include "driver/surface_build.h"
#include "driver/surface_files.h"
#include "driver/surface_patch.h"
#include "driver/surfaces.h"
#include "support/services_test.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using test_support::ServicesTest;

class RefusalSize : public ServicesTest {};

// An accepted call becomes the text "(accepted)", so error() is not read on a success. That text
// is short enough for the size check but fails the search for the quoted value, so a call that
// should have been refused still fails the test.
template <class T>
std::string refusal(const std::expected<T, std::string>& answer) {
  return answer ? std::string("(accepted)") : answer.error();
}

TEST_F(RefusalSize, QuotesAtMostTwoHundredCharactersOfTheOffendingValue) {
  const std::string huge(1'000'000, 'x');
  // The opening quote pins the start: 201 x's before the ellipsis would not match, nor would 199.
  // In UTF-8 the ellipsis takes three bytes, so the whole quote is 205 bytes.
  const std::string cut = "'" + std::string(200, 'x') + "…'";
  nlohmann::json tokens = nlohmann::json::object();
  tokens["accent"] = huge;
  nlohmann::json unknown_token = nlohmann::json::object();
  // Here the oversized text is the key, and its value is an ordinary colour, so the refusal has to
  // be about the name.
  unknown_token[huge] = "#000000";

  const struct {
    const char* what;
    std::function<std::string()> run;
  } cases[] = {
      {"palette token value", [&] { return refusal(driver::colour_palette::palette_save(services(), {.palette_id = "p", .name = "P", .tokens = tokens})); }},
      {"palette token name", [&] { return refusal(driver::colour_palette::palette_save(services(), {.palette_id = "p", .name = "P", .tokens = unknown_token})); }},
      {"palette id", [&] { return refusal(driver::colour_palette::palette_show(services(), {.palette_id = huge})); }},
      {"preference key", [&] { return refusal(driver::preferences::preference_set(services(), {.key = huge + " ", .value = "th", .source = "human"})); }},
      {"preference source", [&] { return refusal(driver::preferences::preference_set(services(), {.key = "chat_language", .value = "th", .source = huge})); }},
      {"message role", [&] {
         // The thread is created first so that its id is valid and the role is what gets refused.
         const auto thread = driver::chat::chat_thread_create(services(), {.title = "t"});
         EXPECT_TRUE(thread);
         return refusal(driver::chat_messages::chat_message_append_with_meta(services(), {.thread_id = thread->thread_id, .role = huge, .content = "hi"}));
       }},
      {"thread id", [&] { return refusal(driver::chat::chat_thread_pin(services(), {.thread_id = huge, .pinned = true})); }},
      {"surface read id", [&] { return refusal(driver::surface::surface_read(services(), {.surface_id = huge, .path = "index.html"})); }},
      {"surface upgrade id", [&] { return refusal(driver::surface_patch::surface_upgrade(services(), {.surface_id = huge})); }},
      {"workbench id", [&] { return refusal(driver::surface::surface_remove_workbench(services(), {.surface_id = huge, .confirmation = huge})); }},
      {"workbench confirmation", [&] { return refusal(driver::surface::surface_remove_workbench(services(), {.surface_id = huge, .confirmation = "x"})); }},
      {"provider kind", [&] { return refusal(driver::providers::llm_provider_save(services(), {.provider_id = "p", .kind = huge, .base_url = "http://127.0.0.1:1", .model = "m"})); }},
  };
  for (const auto& c : cases) {
    const std::string message = c.run();
    // The bound is in bytes: 205 for the quote, the rest for the sentence around it. The failure
    // text is trimmed as well, or a failing case would print the megabyte itself.
    EXPECT_LT(message.size(), 1000u) << c.what << ": " << message.substr(0, 300);
    EXPECT_NE(message.find(cut), std::string::npos) << c.what << ": " << message.substr(0, 300);
  }
}

// A path typed or dropped is quoted whole when it could be a real one, and beyond that keeps
// where it starts and the name it ends in.
TEST_F(RefusalSize, QuotesAPathItCannotUseWholeOrByItsHeadAndTail) {
  const std::string start = dir().path().string() + "/";
  // The tail "/bundle-folder" is 14 characters, so a start of 20 gets 244 b's and the total is
  // 278. That is above the 200 allowed for other values, which shows that paths follow a different
  // limit. The start must stay within 264 characters, because the subtraction is unsigned.
  const std::string real = start + std::string(278 - start.size() - 14, 'b') + "/bundle-folder";
  // Each turn adds 201 characters to the 17 of the head, so the loop stops at 17 + 25 * 201 =
  // 5042, and the 17 of the tail make 5059.
  std::string huge = "/head-of-the-path";
  while (huge.size() < 5000) huge += "/" + std::string(200, 'm');
  huge += "/tail-of-the-path";
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> run;
  } runs[] = {
      {"install folder", [&](const std::string& path) { return refusal(driver::surface::surface_install(services(), {.bundle = path})); }},
      {"build folder", [&](const std::string& path) { return refusal(driver::surface::surface_build({.folder = path, .log_path = dir() / "b.log"})); }},
      {"context file", [&](const std::string& path) { return refusal(driver::context_file::read_context_file(path)); }},
  };
  ASSERT_EQ(real.size(), 278u);
  for (const auto& r : runs) {
    const std::string whole = r.run(real);
    EXPECT_NE(whole.find(real), std::string::npos) << r.what << ": " << whole;
    const std::string cut = r.run(huge);
    // Two halves of 2048 characters, the split the bundle path tests expect, plus the three-byte
    // ellipsis make 4099 bytes. That leaves 200 for the sentence.
    EXPECT_LT(cut.size(), 4300u) << r.what;
    EXPECT_NE(cut.find("/head-of-the-path/mmm"), std::string::npos) << r.what << ": " << cut.substr(0, 300);
    // The cut must fall inside the filler on both sides. With 2048 kept at each end, the head
    // stops 20 m's into a segment and the tail starts within another, so neither side of the
    // ellipsis is a slash.
    EXPECT_NE(cut.find("m…m"), std::string::npos) << r.what;
    EXPECT_NE(cut.find("mmm/tail-of-the-path"), std::string::npos) << r.what << ": " << cut.substr(cut.size() - 300);
  }
}

}  // namespace
