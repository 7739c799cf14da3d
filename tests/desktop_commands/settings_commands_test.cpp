#include "desktop_commands/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using nlohmann::json;

class SettingsCommands : public test_support::DispatchTest {
 protected:
  // Makes the application data folder impossible to create, so the store cannot open.
  void block_store() { std::ofstream(dir() / "app.vellumo") << "a file where the folder should be"; }

  bool wait_for(std::string_view event, std::size_t count = 1) {
    for (int i = 0; i < 500 && events_named(event).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return events_named(event).size() >= count;
  }
};

TEST_F(SettingsCommands, PaletteChangesNotifyEveryWindowOnlyAfterASuccess) {
  const auto saved = ok("palette_save", R"({"paletteId":"dusk","name":"Dusk","tokens":{}})");
  EXPECT_EQ(saved["palette_id"], "dusk");
  EXPECT_EQ(ok("palette_set_active", R"({"paletteId":"dusk"})")["active"], true);
  EXPECT_EQ(ok("palette_reset_builtin")["palette_id"], "vellumo");
  EXPECT_EQ(ok("palette_delete", R"({"paletteId":"no-such"})"), false);  // still a success
  EXPECT_FALSE(call("palette_delete", R"({"paletteId":"vellumo"})"));   // the builtin is refused
  EXPECT_FALSE(call("palette_set_active", R"({"paletteId":"no-such"})"));
  const auto notes = events_named("vellumo://palette-changed");
  ASSERT_EQ(notes.size(), 4u);
  for (const auto& note : notes) {
    EXPECT_EQ(note.target, "*");
    EXPECT_EQ(note.payload, nullptr);
  }
}

TEST_F(SettingsCommands, PreferenceSourceDefaultsToHumanAndIsChecked) {
  for (const char* args : {R"({"key":"chat_language","value":"fr"})", R"({"key":"chat_language","value":"fr","source":null})",
                           R"({"key":"chat_language","value":"fr","source":"   "})"})
    EXPECT_EQ(ok("preference_set", args)["source"], "human") << args;
  EXPECT_EQ(ok("preference_set", R"({"key":"chat_language","value":"de","source":" lumo "})")["source"], "lumo");
  EXPECT_EQ(refusal("preference_set", R"({"key":"chat_language","value":"fr","source":"Lumo"})"),
            "'Lumo' is not a preference source; the vocabulary is human, lumo");
  EXPECT_EQ(ok("preference_chat_language"), "de");
  EXPECT_EQ(ok("preference_delete", R"({"key":"chat_language"})"), true);
}

TEST_F(SettingsCommands, KeySetAnswersNullAndNeverShowsTheKey) {
  ok("llm_provider_configure", R"({"providerId":"openai","model":"","authMethod":"api_key"})");
  const auto answer = call("llm_key_set", R"({"providerId":"openai","key":"sk-secret-value-1234"})");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  const auto listed = ok("llm_providers_list");
  EXPECT_EQ(listed[0]["has_key"], true);
  EXPECT_EQ(listed.dump().find("sk-secret"), std::string::npos);
  EXPECT_EQ(ok("llm_key_clear", R"({"providerId":"openai"})"), true);
  EXPECT_EQ(ok("llm_sign_out", R"({"providerId":"openai"})"), false);
}

// The commands that take no store answer while the database cannot be opened; the others fail
// with the store's text, arguments read first.
TEST_F(SettingsCommands, CommandsWithoutTheStoreAnswerWhileItCannotOpen) {
  std::filesystem::create_directories(dir() / "app.vellumo" / "vellumo.db");
  std::ofstream(dir() / "context.txt") << "notes";
  std::filesystem::create_directories(dir() / "repo");
  // The curated index is fetched through a proxy that refuses at once: no network.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  const struct {
    std::string_view name;
    std::string args;
    std::string_view shows;  // in the answer's JSON, or in its error text
  } storeless[] = {
      {"llm_catalog_list", "{}", R"("id":"openai")"},
      {"palette_schema", "{}", R"("builtin_id":"vellumo")"},
      {"chat_read_context_file", json{{"path", (dir() / "context.txt").string()}}.dump(), R"("content":"notes")"},
      {"surface_toolchain", "{}", R"("tools":[)"},
      {"surface_registry_list", "{}", R"("source":"missing")"},
      {"surface_clone", R"({"url":"https://example.com/a/b","refName":"","name":""})", "nothing was cloned: "},
      {"surface_build", json{{"folder", (dir() / "repo").string()}}.dump(), R"("failed_step":"toolchain")"},
      {"surface_toolchain_install", R"({"tool":"make","allowElevation":false})", "'make' is not one of them"},
      {"settings_window_open", R"({"destination":"palette"})", "null"},
  };
  for (const auto& c : storeless) {
    const auto answer = call(c.name, c.args);
    const std::string shown = answer ? answer->dump() : answer.error();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << c.name << ": " << shown;
  }
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  for (const char* name : {"palette_list", "preference_list", "llm_providers_list", "chat_threads_list"})
    EXPECT_NE(refusal(name).find("the database path is not a file"), std::string::npos) << name;
  EXPECT_EQ(refusal("chat_thread_messages"),
            "invalid args `threadId` for command `chat_thread_messages`: command chat_thread_messages missing "
            "required key threadId");
}

TEST_F(SettingsCommands, ARepeatedArgumentIsRefusedByName) {
  EXPECT_EQ(refusal("chat_read_context_file", R"({"path":"a.txt","path":"b.txt"})"),
            "invalid args `path` for command `chat_read_context_file`: duplicate field `path`");
  EXPECT_EQ(refusal("nope_command", R"({"a":1,"a":2})"), "Command nope_command not found");
}

TEST_F(SettingsCommands, SignInAnswersAtOnceThenFailsOnceByEvent) {
  ok("llm_provider_configure", R"({"providerId":"openai","model":"","authMethod":"api_key"})");
  EXPECT_EQ(ok("llm_oauth_sign_in", R"({"providerId":"openai"})"), nullptr);
  ASSERT_TRUE(wait_for("llm://oauth-failed"));
  const auto failed = events_named("llm://oauth-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].payload.dump(),
            R"({"provider_id":"openai","message":"OpenAI does not document an account sign-in flow; use an API key"})");
  EXPECT_TRUE(events_named("llm://oauth-done").empty());
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":"openai"})"), false);

  EXPECT_EQ(ok("llm_oauth_sign_in", R"({"providerId":" Nope "})"), nullptr);
  ASSERT_TRUE(wait_for("llm://oauth-failed", 2));
  EXPECT_EQ(events_named("llm://oauth-failed")[1].payload["provider_id"], " Nope ");
}

}  // namespace
