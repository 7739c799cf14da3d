/*
 * Sends tool calls, as a name and raw argument text, through execute with a TestAgentHost behind
 * it, then checks the outcome and what the host recorded. Tables cover refused calls, the
 * arguments the host receives and the one-line summary of each answer. The later tests check how
 * content is written, bounded and shortened. A canned answer has to be set before the call that
 * needs it, and each table row gets its own host so that no recorded call or answer carries over.
 */
#include "agent/execute.h"

#include "llm/llm.h"
#include "support/test_agent_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;
using test_support::TestAgentHost;

// The host stays with the test, which can read its recorded calls after the run. The call id is
// the same for each call because these tests do not look at it.
agent::ToolOutcome run(TestAgentHost& host, std::string name, std::string arguments) {
  return agent::execute::execute(host, llm::tools::ToolCall{.id = "call_0", .name = std::move(name), .arguments = std::move(arguments)});
}

// The unknown-tool message is compared whole, so this text has to follow the tools in both name
// and order. Adding, renaming or moving a tool means changing it here as well.
constexpr std::string_view ALL_TOOLS =
    "session_surfaces, surfaces_list, surface_read, surface_call, surface_create, surface_clone, surface_write, "
    "surface_build, surface_install, surface_upgrade, surface_remove, palette_list, palette_set, preference_set";

}  // namespace

TEST(Execute, RefusesBadCallsBeforeTheHostIsAsked) {
  // Names match exactly: a capital letter or a leading space makes a tool unknown. With two
  // unknown arguments the message names "aaa" although "zzz" is written first, because
  // nlohmann::json keeps object keys sorted. Overlong names are echoed as 200 characters and an
  // ellipsis. A required text that is missing, mistyped or blank gets a different message for
  // each; null counts as mistyped, not as missing.
  const struct { std::string name, arguments, message; } cases[] = {
      {"Surfaces_list", "{}", "Vellumo has no tool 'Surfaces_list'. The tools are: " + std::string(ALL_TOOLS) + "."},
      {" surfaces_list", "{}", "Vellumo has no tool ' surfaces_list'. The tools are: " + std::string(ALL_TOOLS) + "."},
      {"surfaces_list", "[]", "'surfaces_list' takes a JSON object of arguments, not a bare value"},
      {"surfaces_list", "null", "'surfaces_list' takes a JSON object of arguments, not a bare value"},
      {"surfaces_list", "\"x\"", "'surfaces_list' takes a JSON object of arguments, not a bare value"},
      {"surface_read", R"({"surface_id":"a","zzz":1,"aaa":2})",
       "'surface_read' has no argument 'aaa'. It takes: surface_id, path."},
      {"palette_list", R"({"x":1})", "'palette_list' has no argument 'x'. It takes: no arguments."},
      {"palette_list", R"({")" + std::string(300, 'k') + R"(":1})",
       "'palette_list' has no argument '" + std::string(200, 'k') + "…'. It takes: no arguments."},
      {std::string(300, 't'), "{}",
       "Vellumo has no tool '" + std::string(200, 't') + "…'. The tools are: " + std::string(ALL_TOOLS) + "."},
      {"surface_read", R"({"surface_id":"  ","path":"p"})", "'surface_id' must not be empty"},
      {"surface_read", R"({"path":"p"})", "'surface_id' is required"},
      {"surface_read", R"({"surface_id":5,"path":"p"})", "'surface_id' must be a string"},
      {"surface_read", R"({"surface_id":null,"path":"p"})", "'surface_id' must be a string"},
      {"surface_read", R"({"surface_id":"a"})", "'path' is required"},
      {"surface_call", R"({"surface_id":"a","method":"m","params":[]})", "'params' must be a JSON object"},
      {"surface_write", R"({"bundle":"/b","path":"p","content":" \n"})", "'content' must not be empty"},
      {"palette_set", R"({"palette_id":"p","tokens":{},"active":"yes"})", "'active' must be true or false"},
      {"palette_set", R"({"palette_id":"p","tokens":"accent"})", "'tokens' must be a JSON object"},
      {"preference_set", R"({"key":"chat_language"})", "'value' is required"},
  };
  for (const auto& c : cases) {
    TestAgentHost host;
    const auto outcome = run(host, c.name, c.arguments);
    EXPECT_FALSE(outcome.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(outcome.content, c.message) << c.arguments;
    // The content holds the whole message while the summary is its one-line form of at most 200
    // characters. The two differ for the unknown-tool rows, whose list of tools alone is longer
    // than that.
    EXPECT_EQ(outcome.summary, agent::execute::one_line(c.message, 200)) << c.arguments;
    // No recorded call means the refusal came before the host could act, which matters for tools
    // that write or remove something.
    EXPECT_TRUE(host.calls().empty()) << c.arguments;
  }
}

TEST(Execute, ArgumentsThatAreNotJsonGiveTheProviderError) {
  TestAgentHost host;
  // The text begins with a complete JSON object, so this also shows that anything after the first
  // value makes the whole text invalid.
  const auto outcome = run(host, "surfaces_list", R"({"a":1} trailing)");
  EXPECT_FALSE(outcome.ok);
  // Only the start is compared, as the rest of the message is the detail of the parse failure.
  EXPECT_TRUE(outcome.content.starts_with(
      "the provider reported an error: the model called 'surfaces_list' with arguments that are not JSON: "))
      << outcome.content;
  EXPECT_TRUE(host.calls().empty());
}

// What the host receives: trimmed texts, blank or mistyped optionals as none, objects defaulted.
TEST(Execute, HandsTheHostTrimmedArguments) {
  // Empty or blank argument text counts as {}. An optional text of the wrong type, such as the ref
  // 7, reaches the host as null instead of being refused like a required one. A null "params"
  // becomes {}, whereas the array in the table of refusals is an error. Trimming applies to file
  // content too: "abc\n" arrives as "abc". The operation is the host's name for the work, which
  // for surfaces_list is "surfaces".
  const struct { std::string name, arguments, operation; json args; } cases[] = {
      {"surfaces_list", "", "surfaces", json::object()},
      {"surfaces_list", " \n ", "surfaces", json::object()},
      {"surface_clone", R"({"url":" https://github.com/a/b ","ref":7,"name":"  "})", "surface_clone",
       {{"url", "https://github.com/a/b"}, {"ref", nullptr}, {"name", nullptr}}},
      {"surface_create", R"({"id":"notes","name":" Notes ","dir":null})", "surface_create",
       {{"id", "notes"}, {"name", "Notes"}, {"dir", nullptr}}},
      {"surface_call", R"({"surface_id":"notes","method":"list","params":null})", "surface_call",
       {{"surface_id", "notes"}, {"method", "list"}, {"params", json::object()}}},
      {"surface_call", R"({"surface_id":"notes","method":"add","params":{"x":[1]}})", "surface_call",
       {{"surface_id", "notes"}, {"method", "add"}, {"params", {{"x", {1}}}}}},
      {"surface_write", R"({"bundle":"/b","path":"index.html","content":"abc\n"})", "surface_write",
       {{"bundle", "/b"}, {"path", "index.html"}, {"content", "abc"}}},
      {"palette_set", R"({"palette_id":"dusk"})", "palette_set",
       {{"palette_id", "dusk"}, {"name", nullptr}, {"tokens", json::object()}, {"active", nullptr}}},
      {"palette_set", R"({"palette_id":"dusk","name":"Dusk","tokens":{"accent":"#112233"},"active":false})",
       "palette_set", {{"palette_id", "dusk"}, {"name", "Dusk"}, {"tokens", {{"accent", "#112233"}}}, {"active", false}}},
  };
  for (const auto& c : cases) {
    TestAgentHost host;
    const auto outcome = run(host, c.name, c.arguments);
    EXPECT_TRUE(outcome.ok) << c.arguments << ": " << outcome.content;
    // ASSERT, not EXPECT: the next lines read the first recorded call, which must exist. The exact
    // count also catches a tool that asks the host twice.
    ASSERT_EQ(host.calls().size(), 1u) << c.arguments;
    EXPECT_EQ(host.calls()[0].operation, c.operation);
    EXPECT_EQ(host.calls()[0].args, c.args) << c.arguments;
  }
}

TEST(Execute, SummarisesEachAnswer) {
  // Summaries join the call's arguments with the host's answer, and the answer wins where both
  // have a value: "src/x.js" replaces "x.js", and "th" replaces "TH". A missing or mistyped field
  // never fails the call. A list that is no array counts as 0, a byte count of -1 reads as 0, an
  // "ok" of "yes" is not true, and a missing folder becomes words such as "the workbench". A
  // missing failed step leaves the sentence ending at "stopped at", without a trailing space.
  const struct { std::string name, arguments; json answer; std::string summary; } cases[] = {
      {"session_surfaces", "{}", json::object(), "reported the open surfaces of this window"},
      {"surfaces_list", "{}", {{"surfaces", {1, 2}}}, "listed 2 installed surface(s)"},
      {"surfaces_list", "{}", {{"surfaces", "many"}}, "listed 0 installed surface(s)"},
      {"surface_read", R"({"surface_id":"notes","path":"a.txt"})", {{"bytes", 12}}, "read notes/a.txt (12 bytes)"},
      {"surface_read", R"({"surface_id":"notes","path":"a.txt"})", {{"bytes", -1}}, "read notes/a.txt (0 bytes)"},
      {"surface_call", R"({"surface_id":"notes","method":"list"})", json::array(), "called list on notes"},
      {"surface_create", R"({"id":"notes"})", {{"bundle_root", "/h/notes"}}, "created the bundle at /h/notes"},
      {"surface_create", R"({"id":"notes"})", {{"bundle_root", 3}}, "created the bundle at the new folder"},
      {"surface_create", R"({"id":" clock "})", {{"created", false}, {"surface_id", "clock"}, {"official", {{"repo", "makers/clock"}}}},
       "created nothing: 'clock' is an official surface (makers/clock), and cloning it is the human's call"},
      {"surface_create", R"({"id":"clock"})", {{"created", false}},
       "created nothing: 'clock' is an official surface (in the curated index), and cloning it is the human's call"},
      {"surface_clone", R"({"url":"https://github.com/a/b"})", {{"action", "fetched"}, {"folder", "/w/b"}},
       "fetched https://github.com/a/b at /w/b"},
      {"surface_clone", R"({"url":"https://github.com/a/b"})", json::object(),
       "cloned https://github.com/a/b at the workbench"},
      {"surface_write", R"({"bundle":"/b","path":"x.js","content":"1"})", {{"replaced", true}, {"path", "src/x.js"}, {"bytes", 1}},
       "replaced /b/src/x.js (1 bytes)"},
      {"surface_write", R"({"bundle":"/b","path":"x.js","content":"1"})", json::object(), "wrote /b/x.js (0 bytes)"},
      {"surface_build", R"({"folder":"/r"})", {{"ok", true}, {"steps", {1, 2, 3, 4}}}, "built /r in 4 step(s)"},
      {"surface_build", R"({"folder":"/r"})", {{"ok", false}, {"failed_step", "install"}}, "the build of /r stopped at install"},
      {"surface_build", R"({"folder":"/r"})", {{"ok", "yes"}}, "the build of /r stopped at"},
      {"surface_install", R"({"bundle":"/b"})", {{"surface_id", "notes"}}, "installed notes"},
      {"surface_install", R"({"bundle":"/b"})", json::object(), "installed /b"},
      {"surface_upgrade", R"({"surface_id":"notes"})", {{"built", true}, {"workbench", "/w/notes"}},
       "upgraded notes from /w/notes"},
      {"surface_upgrade", R"({"surface_id":"notes"})", {{"built", true}}, "upgraded notes from the workbench"},
      {"surface_upgrade", R"({"surface_id":"notes"})", {{"built", false}},
       "the rebuild of notes failed, it is still installed"},
      {"surface_remove", R"({"surface_id":"notes"})", {{"removed", true}}, "removed notes; its workbench folder was kept"},
      {"surface_remove", R"({"surface_id":"notes"})", {{"removed", false}}, "notes was not installed"},
      {"palette_list", "{}", {{"palettes", {1, 2}}, {"active", {{"palette_id", "vellumo"}}}}, "2 palette(s), using vellumo"},
      {"palette_list", "{}", json::object(), "0 palette(s), using none"},
      {"palette_set", R"({"palette_id":"dusk"})", {{"palette_id", "dusk"}, {"active", true}},
       "saved dusk and made it the live palette"},
      {"palette_set", R"({"palette_id":"dusk"})", {{"active", false}}, "saved dusk"},
      {"preference_set", R"({"key":"chat_language","value":"TH"})", {{"value", "th"}}, "remembered chat_language = th"},
      {"preference_set", R"({"key":"chat_language","value":"auto"})", json::object(), "remembered chat_language = auto"},
  };
  for (const auto& c : cases) {
    TestAgentHost host;
    // Answers are filed under the host's operation name. In this table only surfaces_list has one
    // that differs from its tool name.
    host.answer(c.name == "surfaces_list" ? "surfaces" : c.name, c.answer);
    const auto outcome = run(host, c.name, c.arguments);
    // An answer that reports a failed build or a surface that was not installed is still a
    // successful tool call. The bad news is in the summary and the content.
    EXPECT_TRUE(outcome.ok) << c.name << ": " << outcome.content;
    EXPECT_EQ(outcome.summary, c.summary) << c.name << " " << c.answer.dump();
  }
}

TEST(Execute, WritesAnswersAsSortedPrettyJsonButFileTextAsItself) {
  TestAgentHost host;
  // The inner object is written with "d" before "c", so the expected text shows sorted keys at
  // both levels.
  host.answer("surfaces", json{{"surfaces", json::array()}, {"b", {{"d", 1}, {"c", "x"}}}});
  EXPECT_EQ(run(host, "surfaces_list", "{}").content,
            "{\n  \"b\": {\n    \"c\": \"x\",\n    \"d\": 1\n  },\n  \"surfaces\": []\n}");

  // When "text" is a string it becomes the content as it stands, with its final newline and
  // without quotes or the byte count.
  host.answer("surface_read", json{{"text", "<h1>hi</h1>\n"}, {"bytes", 12}});
  EXPECT_EQ(run(host, "surface_read", R"({"surface_id":"notes","path":"index.html"})").content, "<h1>hi</h1>\n");
  // A "text" that is not a string cannot be file text, so the whole answer is written as JSON like
  // that of other tools.
  host.answer("surface_read", json{{"text", 5}});
  EXPECT_EQ(run(host, "surface_read", R"({"surface_id":"notes","path":"index.html"})").content, "{\n  \"text\": 5\n}");
}

TEST(Execute, HostRefusalsKeepTheirWordingAndOnlySurfaceCallNamesTheSurface) {
  TestAgentHost host;
  // An unexpected value makes the host refuse the operation, in contrast to the JSON answers
  // above.
  host.answer("surface_call", std::unexpected<std::string>("no backend"));
  host.answer("surface_remove", std::unexpected<std::string>("no surface 'notes' is installed"));
  // The padded id shows that the prefix in front of the refusal is built from the trimmed
  // argument.
  const auto call = run(host, "surface_call", R"({"surface_id":" notes ","method":"list"})");
  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.content, "notes: no backend");
  EXPECT_EQ(call.summary, "notes: no backend");
  // This refusal already names the surface, so a prefix would only say it twice.
  const auto remove = run(host, "surface_remove", R"({"surface_id":"notes"})");
  EXPECT_FALSE(remove.ok);
  EXPECT_EQ(remove.content, "no surface 'notes' is installed");
}

TEST(ToolOutcome, BoundsContentOnACharacterBoundary) {
  // The marker takes 64 bytes, as its ellipsis is three bytes long. That leaves 16384 - 64 = 16320
  // bytes for the content, so the result with its marker is exactly at the limit.
  const std::string marker = "\n… [truncated: the result is larger than the 16384-byte limit]";
  const auto long_ascii = agent::ToolOutcome::success(std::string(20000, 'a'), "s");
  EXPECT_EQ(long_ascii.content, std::string(16320, 'a') + marker);
  EXPECT_EQ(long_ascii.content.size(), 16384u);

  // Content of exactly the limit is kept whole; the marker appears only above it.
  EXPECT_EQ(agent::ToolOutcome::success(std::string(16384, 'a'), "s").content, std::string(16384, 'a'));

  // 'a' then two-byte characters: byte 16320 falls inside one, so the cut moves back a byte.
  std::string wide = "a";
  // This makes 20001 bytes, with each two-byte character starting at an odd offset.
  for (int i = 0; i < 10000; ++i) wide += "é";
  const auto cut = agent::ToolOutcome::refused(wide);
  EXPECT_EQ(cut.content, wide.substr(0, 16319) + marker);
  EXPECT_FALSE(cut.ok);
  // The summary limit counts characters, not bytes: 'a', 198 two-byte characters and the ellipsis
  // make 200. It holds no trace of the truncation marker.
  EXPECT_EQ(cut.summary, fmt::format("a{}…", wide.substr(1, 198 * 2)));  // from the whole message
}

TEST(OneLine, CollapsesWhiteSpaceAndCutsWithAnEllipsis) {
  // The no-break space and the em space count as white space too. The limit includes the ellipsis:
  // 200 characters stay as they are, while 250 become 199 and the ellipsis.
  const struct { std::string in, out; } cases[] = {
      {"a\n\tb", "a b"},
      {"  lead and trail \n", "lead and trail"},
      {"a\u00a0\u2003b", "a b"},
      {"", ""},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(250, 'x'), std::string(199, 'x') + "…"},
      {std::string(201, 'x') + "   ", std::string(199, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::execute::one_line(c.in, 200), c.out) << c.in;
}

TEST(ToolActivity, CopiesTheCallAndTheOutcome) {
  // The tool and call id come from the call, the summary and the ok flag from the outcome. A short
  // refusal is its own summary, so "nope" arrives unchanged.
  const auto activity = agent::ToolActivity::of(llm::tools::ToolCall{.id = "c7", .name = "palette_list", .arguments = ""},
                                                agent::ToolOutcome::refused("nope"));
  EXPECT_EQ(activity.tool, "palette_list");
  EXPECT_EQ(activity.call_id, "c7");
  EXPECT_EQ(activity.summary, "nope");
  EXPECT_FALSE(activity.ok);
}
