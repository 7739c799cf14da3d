/*
 * Runs palette, preference, provider and sign-in commands through the dispatcher by name, with
 * arguments as JSON text, and checks both the answers and the events they leave behind. Each test
 * has its own fixture, so it first creates whatever state it needs, such as a configured provider
 * before a key. Answers come back from the call itself, but a sign-in reports its end later as an
 * event, so that test has to wait for it.
 */
#include "shellcmd/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using nlohmann::json;

class SettingsCommands : public test_support::DispatchTest {
 protected:
  // Makes the application data folder impossible to create, so the store cannot open.
  void block_store() { std::ofstream(dir() / "app.vellumo") << "a file where the folder should be"; }

  // Polls every 10 ms, up to 500 times, so a missing event costs about five seconds. The last line
  // counts again, so an event that lands during the final sleep is still seen. More events than
  // `count` also pass; a test that needs an exact number must check the size itself.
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
  // The four are the save, the activation, the reset and the delete that answered false. The two
  // refused calls add none.
  ASSERT_EQ(notes.size(), 4u);
  for (const auto& note : notes) {
    EXPECT_EQ(note.target, "*");
    EXPECT_EQ(note.payload, nullptr);
  }
}

TEST_F(SettingsCommands, PreferenceSourceDefaultsToHumanAndIsChecked) {
  // A missing source, a null one and one of blanks alone all fall back to the same default.
  for (const char* args : {R"({"key":"chat_language","value":"fr"})", R"({"key":"chat_language","value":"fr","source":null})",
                           R"({"key":"chat_language","value":"fr","source":"   "})"})
    EXPECT_EQ(ok("preference_set", args)["source"], "human") << args;
  // Blanks around a source are trimmed before the check, but letter case counts: " lumo " is
  // stored as "lumo", while "Lumo" below is refused.
  EXPECT_EQ(ok("preference_set", R"({"key":"chat_language","value":"de","source":" lumo "})")["source"], "lumo");
  EXPECT_EQ(refusal("preference_set", R"({"key":"chat_language","value":"fr","source":"Lumo"})"),
            "'Lumo' is not a preference source; the vocabulary is human, lumo");
  // Still "de": the refused write of "fr" changed nothing.
  EXPECT_EQ(ok("preference_chat_language"), "de");
  EXPECT_EQ(ok("preference_delete", R"({"key":"chat_language"})"), true);
}

TEST_F(SettingsCommands, KeySetAnswersNullAndNeverShowsTheKey) {
  ok("llm_provider_configure", R"({"providerId":"openai","model":"","authMethod":"api_key"})");
  const auto answer = call("llm_key_set", R"({"providerId":"openai","key":"sk-secret-value-1234"})");
  // Stops the test here on failure, because the next line dereferences the answer.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  const auto listed = ok("llm_providers_list");
  EXPECT_EQ(listed[0]["has_key"], true);
  EXPECT_EQ(listed.dump().find("sk-secret"), std::string::npos);
  // Clearing removes the key and answers true, so the sign-out after it finds nothing left to
  // remove and answers false.
  EXPECT_EQ(ok("llm_key_clear", R"({"providerId":"openai"})"), true);
  EXPECT_EQ(ok("llm_sign_out", R"({"providerId":"openai"})"), false);
}

TEST_F(SettingsCommands, CommandsWithoutTheStoreAnswerWhileItCannotOpen) {
  // Has to come before the first command that needs the store, while the folder's path is still
  // free to be taken by a plain file.
  block_store();
  std::ofstream(dir() / "context.txt") << "notes";
  // Built with the JSON library so that any character of the temporary path is escaped properly.
  const std::string context = json{{"path", (dir() / "context.txt").string()}}.dump();
  EXPECT_FALSE(ok("llm_catalog_list").empty());
  EXPECT_EQ(ok("palette_schema")["builtin_id"], "vellumo");
  EXPECT_EQ(ok("chat_read_context_file", context)["content"], "notes");
  EXPECT_EQ(ok("settings_window_open", R"({"destination":"palette"})"), nullptr);
  // Every store-backed command fails with the folder's error, arguments read first.
  for (const char* name : {"palette_list", "preference_list", "llm_providers_list", "chat_threads_list"})
    EXPECT_EQ(refusal(name), "Not a directory") << name;
  // With `threadId` missing, the argument error wins over "Not a directory", which shows the order
  // of the two checks.
  EXPECT_EQ(refusal("chat_thread_messages"),
            "invalid args `threadId` for command `chat_thread_messages`: command chat_thread_messages missing "
            "required key threadId");
}

TEST_F(SettingsCommands, SignInAnswersAtOnceThenFailsOnceByEvent) {
  ok("llm_provider_configure", R"({"providerId":"openai","model":"","authMethod":"api_key"})");
  EXPECT_EQ(ok("llm_oauth_sign_in", R"({"providerId":"openai"})"), nullptr);
  ASSERT_TRUE(wait_for("llm://oauth-failed"));
  const auto failed = events_named("llm://oauth-failed");
  // `wait_for` accepts one or more events, so the exact count is checked apart.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].payload.dump(),
            R"({"provider_id":"openai","message":"OpenAI does not document an account sign-in flow; use an API key"})");
  EXPECT_TRUE(events_named("llm://oauth-done").empty());
  EXPECT_EQ(ok("llm_oauth_cancel", R"({"providerId":"openai"})"), false);

  // The first failure stays in the record, so the wait below asks for two. The id comes back
  // exactly as sent, blanks and capital included.
  EXPECT_EQ(ok("llm_oauth_sign_in", R"({"providerId":" Nope "})"), nullptr);
  ASSERT_TRUE(wait_for("llm://oauth-failed", 2));
  EXPECT_EQ(events_named("llm://oauth-failed")[1].payload["provider_id"], " Nope ");
}

}  // namespace
