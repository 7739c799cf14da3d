// `vellumo chat` against the fake provider on loopback, in both dialects: what reaches stdout
// and stderr, what is stored, the model's tools reaching the real rows, and Ctrl-C mid-reply.
#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/colour_palette/palette_store.h"
#include "core/store/provider_rows.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "driver/colour_palette.h"
#include "driver/preferences.h"
#include "e2e/cli_home.h"
#include "llm/dialect.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <tuple>

namespace {

using e2e::fails_with;
using e2e::succeeds;
using llm::Dialect;
using nlohmann::json;
using test_support::FakeReply;
namespace scripts = test_support::scripts;

// A data folder with the provider "fake" (key stored) pointing at a fake provider.
class ChatHome {
 public:
  // ASSERT_TRUE contains a bare return, which a constructor does not allow under gtest, so the
  // checks sit in the lambda. With `configured` false the constructor stops before opening
  // anything, and the home starts with no provider row, no key and no data folder.
  explicit ChatHome(Dialect dialect, bool configured = true) : m_dialect(dialect) {
    if (!configured) return;
    with_services([&](driver::Services& services) {
      const bool anthropic = dialect == Dialect::Anthropic;
      // The two dialects need different base addresses for the same fake. The Anthropic row holds
      // the bare address and the other one ends in "/v1", while reply() listens on "/v1/messages"
      // and "/v1/chat/completions".
      auto put = core::store::llm_provider_put(
          services.store, {.provider_id = "fake",
                           .kind = std::string(llm::dialect_name(dialect)),
                           .base_url = anthropic ? m_fake.base_url() : m_fake.base_url() + "/v1",
                           .model = "m1",
                           .auth_method = "api_key"});
      ASSERT_TRUE(put) << put.error().text();
      // The key goes in under the provider row's id, "fake"; the row itself names just the auth
      // method, so both halves are needed before a plain `chat` finds a provider ready.
      auto key = services.credentials.put_api_key("fake", "sk-fake-key-0123");
      ASSERT_TRUE(key) << key.error().text();
    });
  }

  const e2e::CliHome& home() const { return m_home; }
  test_support::FakeProvider& fake() { return m_fake; }
  bool anthropic() const { return m_dialect == Dialect::Anthropic; }

  // Scripts an answer for the path this dialect posts to. The tool test calls this twice before
  // its run and relies on the replies being served in that order, one for each request of the
  // turn.
  void reply(FakeReply reply) {
    m_fake.on("POST", anthropic() ? "/v1/messages" : "/v1/chat/completions", std::move(reply));
  }
  void reply_text(const std::vector<std::string>& pieces) {
    reply(anthropic() ? scripts::anthropic_text(pieces) : scripts::openai_text(pieces));
  }
  void reply_tools(const std::vector<scripts::StreamedCall>& calls) {
    reply(anthropic() ? scripts::anthropic_tool_use(calls) : scripts::openai_tool_calls(calls));
  }

  // Opens the store and the credentials afresh for each call and drops them on return, so `use`
  // must copy out whatever it wants to keep. open_store() creates the data folder, so a test
  // cannot call this, threads() or stored_turns() first and then check that the program left no
  // folder.
  void with_services(const std::function<void(driver::Services&)>& use) const {
    auto store = m_home.open_store();
    // A failed ASSERT leaves this function alone, not the calling test: `use` is not run,
    // threads() then returns an empty list, and the test goes on with a failure already recorded.
    ASSERT_TRUE(store) << store.error().text();
    auto credentials = llm::credentials::CredentialStore::open(m_home.data_dir() / "llm-credentials");
    ASSERT_TRUE(credentials) << credentials.error().text();
    const driver::DataPaths paths{.data_dir = m_home.data_dir()};
    driver::Services services{.store = *store, .credentials = *credentials, .clock = driver::system_clock(), .paths = paths};
    use(services);
  }

  std::vector<driver::chat::ChatThreadView> threads() const {
    std::vector<driver::chat::ChatThreadView> all;
    with_services([&](driver::Services& services) { all = driver::chat::chat_threads(services).value(); });
    return all;
  }
  // role: content of every stored message of the one thread there is.
  std::vector<std::string> stored_turns() const {
    // Stays empty when the thread count is not one, because the ASSERT below ends just the lambda.
    // A test that has stored a second thread can no longer use this.
    std::vector<std::string> turns;
    with_services([&](driver::Services& services) {
      auto all = driver::chat::chat_threads(services).value();
      ASSERT_EQ(all.size(), 1u);
      const auto messages = driver::chat_messages::chat_thread_messages(services, {all[0].thread_id}).value();
      for (const auto& message : messages)
        turns.push_back(message.role + ": " + message.content);
    });
    return turns;
  }
  // The texts of the user and assistant messages of the provider's request `index`.
  json sent(std::size_t index) const { return m_fake.requests().at(index).json_body(); }

 private:
  e2e::CliHome m_home;
  test_support::FakeProvider m_fake;
  Dialect m_dialect;
};

// Each TEST_P below runs once per dialect. The home is built in the test body rather than in the
// fixture, since a test may want an unconfigured one or two of them.
class CliChat : public testing::TestWithParam<Dialect> {};

TEST_P(CliChat, StreamsTheReplyWithOneLineFeedAndStoresTheTurn) {
  ChatHome chat(GetParam());
  chat.reply_text({"Hello", " there"});
  auto run = chat.home().run({"chat", "hello", "world"});  // only the first positional is the prompt
  ASSERT_TRUE(succeeds(run));
  // The two streamed pieces are joined with nothing between them, and a single line feed is added
  // after the last.
  EXPECT_EQ(run.out, "Hello there\n");
  const auto threads = chat.threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].title, "hello");
  EXPECT_EQ(chat.stored_turns(), (std::vector<std::string>{"user: hello", "assistant: Hello there"}));
  // The size of the whole declared tool set, the same in both dialects. Adding a tool to chat or
  // removing one means changing this number.
  EXPECT_EQ(chat.sent(0)["tools"].size(), 14u);
}

TEST_P(CliChat, NoToolsDeclaresNoneAndStdinIsThePrompt) {
  ChatHome chat(GetParam());
  chat.reply_text({"ok"});
  auto run = chat.home().run({"chat", "--no-tools", "--no-save"}, "what now?\n");
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(run.out, "ok\n");
  const json body = chat.sent(0);
  // Leaving the key out and sending an empty list both count as no tools. contains() has to come
  // first, because operator[] on a const json with a missing key is undefined.
  EXPECT_TRUE(!body.contains("tools") || body["tools"].empty()) << body.dump();
  // dump() writes a line feed as a backslash and an "n", which is what "\\n" searches for. Finding
  // none shows that the line feed ending stdin was cut from the prompt. Dumping also works whether
  // the content is a string or a list of blocks.
  EXPECT_EQ(body["messages"].back()["content"].dump().find("what now?\\n"), std::string::npos) << body.dump();
  // Without this the check above would also pass if the prompt were missing altogether.
  EXPECT_NE(body["messages"].back().dump().find("what now?"), std::string::npos) << body.dump();
  EXPECT_TRUE(chat.threads().empty());
}

TEST_P(CliChat, JsonPrintsTheFinishedTurnWithSortedKeys) {
  ChatHome chat(GetParam());
  chat.reply_text({"Hello", " there"});
  auto run = chat.home().run({"chat", "--no-save", "hi", "--json"});
  ASSERT_TRUE(succeeds(run));
  // The whole of stdout is compared, so with --json the streamed pieces must not be printed as
  // well. With --no-save there is no thread to name, hence the null `thread_id` beside "saved":
  // false.
  EXPECT_EQ(run.out,
            "{\n  \"failure\": null,\n  \"provider_id\": \"fake\",\n  \"saved\": false,\n  \"stopped\": false,\n"
            "  \"text\": \"Hello there\",\n  \"thread_id\": null,\n  \"tool_rounds\": 0,\n"
            "  \"tools_unavailable\": false\n}\n");
  EXPECT_TRUE(chat.threads().empty());
}

// The model writes a palette and remembers a preference; the rows are there afterwards and each
// call has its line on stderr, none on stdout.
TEST_P(CliChat, ToolCallsReachThePaletteAndPreferenceRows) {
  ChatHome chat(GetParam());
  // The first call's arguments arrive in two pieces, and neither is valid JSON alone: the first
  // ends after a comma, the second begins with the "tokens" key. They must be joined before they
  // are parsed.
  chat.reply_tools({{.id = "call_1", .name = "palette_set",
                     .argument_pieces = {R"({"palette_id":"dusk","name":"Dusk",)", R"("tokens":{"accent":"#112233"}})"}},
                    {.id = "call_2", .name = "preference_set", .argument_pieces = {R"({"key":"chat_language","value":"fr"})"}}});
  // Answers the second request of the same turn, the one made once the tools have run.
  chat.reply_text({"Done."});
  auto run = chat.home().run({"chat", "--provider", "fake", "make it dusk"});
  // succeeds() does not fit here: it wants an empty stderr, and the tool lines go there.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Done.\n");
  ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  // The first line must open stderr and the second must follow a line feed, so together they fix
  // the order of the calls as the model gave them.
  EXPECT_TRUE(run.err.starts_with("· palette_set — ")) << run.err;
  EXPECT_NE(run.err.find("\n· preference_set — "), std::string::npos) << run.err;

  chat.with_services([](driver::Services& services) {
    auto active = driver::colour_palette::palette_active(services);
    ASSERT_TRUE(active) << active.error();
    // No `palette-use` was run, so the tool call both stored the palette and made it the active
    // one.
    EXPECT_EQ(active->palette_id, "dusk");
    EXPECT_EQ(active->tokens["accent"], "#112233");
    auto preferences = driver::preferences::preference_list(services);
    ASSERT_TRUE(preferences) << preferences.error();
    ASSERT_EQ(preferences->size(), 1u);
    EXPECT_EQ((*preferences)[0].key, "chat_language");
    EXPECT_EQ((*preferences)[0].value, "fr");
    // The call's arguments hold just a key and a value; the source is filled in by the program.
    EXPECT_EQ((*preferences)[0].source, "lumo");
  });
  const auto turns = chat.stored_turns();
  // The person's message, a row for each of the two calls and the final answer make four. The
  // round that called the tools carried no text and adds no row of its own.
  ASSERT_EQ(turns.size(), 4u) << testing::PrintToString(turns);
  EXPECT_TRUE(turns[1].starts_with("tool: ")) << turns[1];
  EXPECT_EQ(turns[3], "assistant: Done.");
}

// Continuing without saving: the thread's system prompt and its final answers go to the model,
// tool results and tool-round texts do not, and nothing is added to it.
TEST_P(CliChat, ContinuedThreadSuppliesHistoryAndSystemPrompt) {
  ChatHome chat(GetParam());
  std::string thread;
  chat.with_services([&](driver::Services& services) {
    thread = driver::chat::chat_thread_create(services, {.title = "t"}).value().thread_id;
    (void)driver::chat::chat_thread_update(
        services, {.thread_id = thread, .style_id = "general", .system_prompt = "Be terse."}).value();
    // A finished exchange as chat would have left it. "looking" is marked as a tool-round text and
    // "a1" as a final answer, so `meta_json` is all that tells the two assistant rows apart.
    for (const auto& [role, content, meta] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"user", "q1", ""},
             {"assistant", "looking", R"({"tool_round":true})"},
             {"tool", "result", ""},
             {"assistant", "a1", R"({"tool_round":false})"}})
      (void)driver::chat_messages::chat_message_append_with_meta(
          services, {.thread_id = thread, .role = role, .content = content, .meta_json = meta}).value();
  });
  chat.reply_text({"a2"});
  // The id is passed with a space on each side; the turn must still find the thread and report the
  // id without them.
  auto run = chat.home().run({"chat", "--no-save", "--thread", " " + thread + " ", "--json", "q2"});
  ASSERT_TRUE(succeeds(run));
  EXPECT_EQ(json::parse(run.out)["thread_id"], thread);
  const json body = chat.sent(0);
  std::vector<std::string> contents;
  for (const auto& message : body["messages"]) {
    // The system prompt is a message of its own in one dialect and a separate field in the other.
    // It is skipped here and looked for in the whole body further down.
    if (message["role"] == "system") continue;
    // Content may be a plain string or a list of blocks; for a list the first block's text is
    // taken.
    contents.push_back(message["content"].is_string() ? message["content"].get<std::string>()
                                                      : message["content"][0]["text"].get<std::string>());
  }
  // Of the four seeded rows "looking" and "result" are left out, and the new prompt comes last.
  EXPECT_EQ(contents, (std::vector<std::string>{"q1", "a1", "q2"})) << body.dump();
  EXPECT_NE(body.dump().find("Be terse."), std::string::npos) << body.dump();
  // Still the four seeded rows: neither "q2" nor "a2" was added.
  EXPECT_EQ(chat.stored_turns().size(), 4u);
}

TEST_P(CliChat, RefusalsBeforeTheTurnStoreNothing) {
  ChatHome chat(GetParam());
  // Blank input is refused the same way from both sources: spaces and a tab as an argument, and
  // bare line feeds on stdin.
  EXPECT_TRUE(fails_with(chat.home().run({"chat", " \t "}), "a chat needs a prompt — pass it as an argument or on stdin"));
  EXPECT_TRUE(fails_with(chat.home().run({"chat"}, "\n\n"), "a chat needs a prompt — pass it as an argument or on stdin"));
  EXPECT_TRUE(fails_with(chat.home().run({"chat", "--thread", "nope", "hi"}),
                         "no chat thread 'nope' — run `vellumo threads` to list them"));
  // An id of 5000 characters is cut to its first 200 plus "…" in the message, so a huge argument
  // cannot flood stderr.
  EXPECT_TRUE(fails_with(chat.home().run({"chat", "--thread", std::string(5000, 't'), "hi"}),
                         "no chat thread '" + std::string(200, 't') + "…' — run `vellumo threads` to list them"));
  EXPECT_TRUE(chat.threads().empty());
  // The refusals come before the provider is contacted as well as before anything is stored.
  EXPECT_TRUE(chat.fake().requests().empty());

  // A second home without provider or key, to reach the refusal that the configured one cannot
  // give.
  ChatHome bare(GetParam(), false);
  EXPECT_TRUE(fails_with(bare.home().run({"chat", "hi"}),
                         "no provider is ready — configure one with `vellumo provider-save` (or `vellumo "
                         "provider-configure`), then store its key with `vellumo key-set <id> --key-stdin`"));
  EXPECT_TRUE(bare.threads().empty());
}

// The thread and the person's message are stored before the model is asked, and stay.
TEST_P(CliChat, UnknownProviderFailsAfterTheUserMessageWasStored) {
  ChatHome chat(GetParam());
  auto run = chat.home().run({"chat", "--provider", "nosuch", "hi"});
  EXPECT_EQ(run.exit_code, 1);
  // The line feed that ends a reply is printed even though no text came. fails_with() wants an
  // empty stdout, so the parts are checked one by one.
  EXPECT_EQ(run.out, "\n");
  EXPECT_TRUE(run.err.starts_with("vellumo: ") && run.err.find("nosuch") != std::string::npos) << run.err;
  EXPECT_EQ(chat.stored_turns(), std::vector<std::string>{"user: hi"});

  // This run saves its prompt too, which is why stored_turns(), good for one thread only, is
  // called before it.
  auto as_json = chat.home().run({"chat", "--provider", "nosuch", "--json", "hi"});
  EXPECT_EQ(as_json.exit_code, 1);
  const json printed = json::parse(as_json.out);
  EXPECT_EQ(printed["saved"], true);
  // `run` is the earlier plain run: its stderr must be the JSON failure text with the "vellumo: "
  // prefix and a line feed around it.
  EXPECT_EQ("vellumo: " + printed["failure"].get<std::string>() + "\n", run.err);
}

// A prompt the thread refuses to keep is never sent: the command fails before any output.
TEST_P(CliChat, APromptThatCannotBeStoredIsNeverSent) {
  ChatHome chat(GetParam());
  // Scripted although it must not be used: a prompt sent by mistake would get a normal answer and
  // show up in the output and in requests().
  chat.reply_text({"never"});
  chat.with_services([](driver::Services& services) {
    // The trigger is part of the database file, so the separately started program meets it too. It
    // aborts each insert into chat_message and leaves other tables alone.
    ASSERT_TRUE(services.store.conn()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON chat_message BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  });
  for (const auto& json_flag : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    std::vector<std::string> words{"chat", "hi"};
    words.insert(words.end(), json_flag.begin(), json_flag.end());
    auto run = chat.home().run(words);
    EXPECT_EQ(run.exit_code, 1);
    // Not even the closing line feed or a JSON object is printed, unlike a turn that fails after
    // its prompt was stored.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("vellumo: core store error at ") && run.err.ends_with("refused by test\n")) << run.err;
  }
  EXPECT_TRUE(chat.fake().requests().empty());
}

// The generator gives each run a readable suffix in place of an index; gtest needs these names to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Dialects, CliChat, testing::Values(Dialect::OpenAiCompatible, Dialect::Anthropic),
                         [](const auto& info) { return info.param == Dialect::Anthropic ? "Anthropic" : "OpenAi"; });

TEST(CliChatFailure, ProviderErrorMidTurnKeepsWhatWasStreamed) {
  ChatHome chat(Dialect::Anthropic);
  chat.reply(scripts::anthropic_error_midstream({"Partial "}, "the model is overloaded"));
  auto run = chat.home().run({"chat", "tell me"});
  EXPECT_EQ(run.exit_code, 1);
  // The streamed piece keeps its trailing space, and the closing line feed still follows it.
  EXPECT_EQ(run.out, "Partial \n");
  EXPECT_TRUE(run.err.starts_with("vellumo: ")) << run.err;
  EXPECT_NE(run.err.find("the model is overloaded"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(chat.stored_turns().front(), "user: tell me");
}

// A NUL once ended what the event reader saw: the error after it was lost and the garbage after
// the next one accepted, so the turn succeeded with the text of both.
TEST(CliChatFailure, AnEventWithANulIsNotJson) {
  ChatHome chat(Dialect::OpenAiCompatible);
  // Built by count, since a std::string made from the literal "\0" would be empty.
  const std::string nul(1, '\0');
  // In both events a complete chunk stands before the NUL, so a reader that stops there would see
  // valid JSON twice.
  chat.reply(scripts::sse_reply(
      {scripts::sse_event(scripts::openai_chunk({{"content", "Hello"}}) + nul + R"({"error":{"message":"quota exceeded"}})"),
       scripts::sse_event(scripts::openai_chunk({{"content", " world"}}) + nul + " this is not JSON")}));
  auto run = chat.home().run({"chat", "--no-save", "--json", "hi"});
  EXPECT_EQ(run.exit_code, 1);
  const json printed = json::parse(run.out);
  // The first event is refused as a whole: "Hello", which stands before its NUL, must not reach
  // the text.
  EXPECT_EQ(printed["text"], "");
  EXPECT_TRUE(printed["failure"].get<std::string>().starts_with(
      "the provider reported an error: provider sent a stream event that is not JSON: "))
      << printed["failure"];
}

// Ctrl-C while the model is still writing: the turn stops, the partial reply is stored as
// stopped, the line feed still ends stdout and the exit status is the shell's 130.
TEST(CliChatInterrupt, CtrlCMidStreamKeepsThePartialReply) {
  ChatHome chat(Dialect::OpenAiCompatible);
  // The fake sends two events and then holds the connection open, so the reply never finishes by
  // itself and only the signal can end the turn.
  chat.reply(scripts::sse_reply({scripts::sse_event(scripts::openai_chunk({{"role", "assistant"}})),
                                 scripts::sse_event(scripts::openai_chunk({{"content", "First words"}}))},
                                {.end = test_support::FakeEnd::Hang}));
  test_support::ProgramOptions options;
  // The signal waits until this text is on stdout, so it lands in the middle of the reply and not
  // before it.
  options.signal_after_out = "First words";
  auto run = chat.home().run_with({"chat", "go on"}, options);
  // 128 plus 2, the number of SIGINT.
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(run.out, "First words\n");
  // A stop asked for by the person is not reported as a failure.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(chat.stored_turns(), (std::vector<std::string>{"user: go on", "assistant: First words"}));
  // The fake may notice the closed connection a little later than the program exits, so this waits
  // for it.
  EXPECT_TRUE(chat.fake().wait_client_closed(0));
}

}  // namespace
