/*
 * Pins down which surface manifests are accepted, the exact text of refusals, and how an accepted
 * manifest is written back as JSON. Test manifests start as a small valid one that a lambda
 * changes, then go through the parser as text, and a helper reduces the outcome to one string that
 * a table can compare. Raw text is used instead where the fault lies in the JSON itself. Two kinds
 * of refusal are told apart by their wording: reading faults start with "not a valid surface
 * manifest" and end in a line and column, while rule faults name the offending value or count.
 */
#include "surface/manifest/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using surface::manifest::parse_manifest;
using surface::manifest::SurfaceManifest;
using Json = nlohmann::ordered_json;

// Handed to the parser beside the text, and expected back unchanged in the error's path, so a
// refusal can be tied to its manifest.
const std::filesystem::path PATH = "/b/surface.json";

// Must stay valid by itself: a case built on it should be refused for its own change and nothing
// else. It leaves out description, backend, methods and cli, so their defaults can be tested. The
// ordered JSON type keeps the keys as listed here when dumped.
Json minimal() {
  return Json{{"id", "demo"}, {"name", "Demo"}, {"version", "1"}, {"entry", "index.html"},
              {"contributes", Json::array({{{"slot", "nav"}, {"title", "Demo"}, {"icon", "generic"}}})}};
}

// The whole message of the refusal, or "valid".
std::string verdict(const Json& manifest) {
  // Goes through text rather than handing over the JSON value, so each case passes both the reader
  // and the rules.
  auto parsed = parse_manifest(manifest.dump(), PATH);
  if (parsed) return "valid";
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this function
  // returns a string. A wrong kind or path thus fails the test while the message is still
  // compared.
  EXPECT_EQ(parsed.error().kind, core::CoreError::Kind::Surface);
  EXPECT_EQ(parsed.error().path, PATH);
  return parsed.error().message;
}

// Each call changes a fresh manifest, so no case sees another's edits.
Json with(std::function<void(Json&)> change) {
  Json manifest = minimal();
  change(manifest);
  return manifest;
}

// Counts copies of the piece, not bytes: 64 times "é" is 64 characters but 128 bytes in UTF-8,
// which is what shows that the name limit counts characters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Absent optional keys are written out rather than dropped: no backend or cli becomes null, no
// methods becomes an empty list. Description comes before contributes although the input never had
// it, so a changed key order in the writer fails here.
TEST(ParseManifest, MinimalManifestTakesDefaultsAndWritesAllNineKeysBack) {
  auto parsed = parse_manifest(minimal().dump(), PATH);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->description, "");
  EXPECT_TRUE(parsed->methods.empty());
  EXPECT_FALSE(parsed->backend);
  EXPECT_FALSE(parsed->cli);
  EXPECT_EQ(surface::manifest::to_compact_json(*parsed),
            R"({"id":"demo","name":"Demo","version":"1","entry":"index.html","description":"",)"
            R"("contributes":[{"slot":"nav","title":"Demo","icon":"generic"}],"backend":null,"methods":[],"cli":null})");
}

TEST(ParseManifest, PrettyWriterIndentsByTheGivenStepWithoutAFinalNewline) {
  auto parsed = parse_manifest(with([](Json& m) { m["backend"] = {{"command", "bin/s"}}; }).dump(), PATH);
  ASSERT_TRUE(parsed) << parsed.error().text();
  const std::string pretty = surface::manifest::to_pretty_json(*parsed, 2);
  // The 17 characters are the brace, the newline, two spaces of indent, the key with its colon and
  // space (6), the value (6) and the comma.
  EXPECT_EQ(pretty.substr(0, 17), "{\n  \"id\": \"demo\",");
  // The args list appears though the input gave only a command, and the nested keys sit four
  // spaces in, two steps of 2.
  EXPECT_NE(pretty.find("  \"backend\": {\n    \"command\": \"bin/s\",\n    \"args\": []\n  },"), std::string::npos) << pretty;
  EXPECT_EQ(pretty.back(), '}');
}

// Trimming happens only for the checks. The id " demo " passes as kebab-case because its trimmed
// form does, yet the parsed struct keeps the spaces, so code using these fields can't assume they
// are trimmed.
TEST(ParseManifest, ValuesAreHeldAsWrittenAndTestedTrimmed) {
  auto parsed = parse_manifest(with([](Json& m) {
                                 m["id"] = " demo ";
                                 m["entry"] = " pages/index.html ";
                                 m["backend"] = {{"command", " bin/server "}, {"args", {" x "}}};
                               }).dump(),
                               PATH);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->id, " demo ");
  EXPECT_EQ(parsed->backend->command, " bin/server ");
  EXPECT_EQ(parsed->backend->args, std::vector<std::string>{" x "});
}

TEST(ParseManifest, ReaderRefusesUnknownDuplicateAndMistypedKeysAtEveryLevel) {
  // Written as raw text because a JSON value can't hold a repeated key or trailing characters.
  // Columns count from 1 and point at the last character read: in the duplicate case the second
  // "id" key closes at column 17, before its value is read, and the missing entry is noticed only
  // at the closing brace, column 41.
  const struct { std::string text; std::string message; } cases[] = {
      {R"({"id":"demo","name":"Demo","version":"1","entry":"index.html","colour":"red"})",
       "not a valid surface manifest: unknown field `colour`, expected one of `id`, `name`, `version`, `entry`, "
       "`description`, `contributes`, `backend`, `methods`, `cli` at line 1 column 70"},
      {R"({"id":"demo","id":"demo"})", "not a valid surface manifest: duplicate field `id` at line 1 column 17"},
      {R"({"id":"demo","name":"Demo","version":"1"})", "not a valid surface manifest: missing field `entry` at line 1 column 41"},
      {R"({"id":"d","name":"D","version":"1","entry":"i.html","contributes":[{"slot":"nav","title":"D","icon":"generic","x":1}]})",
       "not a valid surface manifest: unknown field `x`, expected one of `slot`, `title`, `icon` at line 1 column 113"},
      {R"({"id":"d","name":"D","version":"1","entry":"i.html","backend":{"command":"s","env":{}}})",
       "not a valid surface manifest: unknown field `env`, expected `command` or `args` at line 1 column 82"},
      {R"({"id":"d","name":"D","version":"1","entry":"i.html","methods":null})",
       "not a valid surface manifest: invalid type: null, expected a sequence at line 1 column 66"},
      {R"({"id":5})", "not a valid surface manifest: invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"d"} {})", "not a valid surface manifest: trailing characters at line 1 column 12"},
  };
  for (const auto& c : cases) {
    // The text goes in untouched, since dumping it again would shift the columns being compared.
    auto parsed = parse_manifest(c.text, PATH);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

// Null means absent for backend and cli, unlike methods, where null is a type error. An array is
// read by position: id, name, version, entry, description, contributes.
TEST(ParseManifest, NullBackendIsAbsentAndTheArrayFormReadsInFieldOrder) {
  EXPECT_EQ(verdict(with([](Json& m) { m["backend"] = nullptr; m["cli"] = nullptr; })), "valid");
  // Four required values and no contribution: read, then refused by the rules.
  EXPECT_EQ(verdict(Json::array({"demo", "Demo", "1", "index.html"})),
            "contributes must name exactly one entry (the host draws one tab per surface); got 0");
  // The empty string fills the description's place, so that contributes lands sixth. The
  // contribution itself is an array too, read as slot, title, icon.
  EXPECT_EQ(verdict(Json::array({"demo", "Demo", "1", "index.html", "", Json::array({Json::array({"nav", "T", "generic"})})})),
            "valid");
  // Three values stop short of the entry, which has no default, so the reader refuses before any
  // rule runs. Column 19 is the closing bracket.
  EXPECT_EQ(verdict(Json::array({"demo", "Demo", "1"})),
            "not a valid surface manifest: invalid length 3, expected struct SurfaceManifest with 9 elements at line 1 column 19");
}

TEST(ValidateManifest, EachRuleReportsItsOwnMessage) {
  // Only the name varies, so it is filled in at run time; fmt::runtime is needed there because the
  // format is not a compile-time constant.
  const std::string methods_msg = "method '{}' must be lowercase segments joined by dots (for example ns.verb), at most 64 characters";
  // Some cases break two rules and so fix the order of checks: "\index.html" is called absolute
  // before its backslash is blamed, and a cli with methods but no backend gets the cli message.
  // Lengths include outer spaces: 238 letters and two spaces make the allowed 240, and 239 letters
  // are one too many. Strings holding a NUL are built with an explicit length, as a plain literal
  // would end at the NUL. Double braces make a JSON object, single braces round strings a list.
  const struct { Json manifest; std::string message; } cases[] = {
      // ids
      {with([](Json& m) { m["id"] = "Demo"; }), "id 'Demo' must be kebab-case (lowercase letters, digits, single dashes)"},
      {with([](Json& m) { m["id"] = " de--mo "; }), "id ' de--mo ' must be kebab-case (lowercase letters, digits, single dashes)"},
      {with([](Json& m) { m["id"] = ""; }), "id '' must be kebab-case (lowercase letters, digits, single dashes)"},
      {with([](Json& m) { m["id"] = repeat("X", 300); }),
       "id '" + repeat("X", 200) + "…' must be kebab-case (lowercase letters, digits, single dashes)"},
      {with([](Json& m) { m["id"] = " chat "; }), "id 'chat' belongs to a built-in surface — an installed surface cannot take that slot"},
      {with([](Json& m) { m["id"] = "surfaces"; }), "id 'surfaces' belongs to a built-in surface — an installed surface cannot take that slot"},
      // texts, counted in characters
      {with([](Json& m) { m["name"] = repeat("é", 64); }), "valid"},
      {with([](Json& m) { m["name"] = repeat("a", 65); }), "name is longer than 64 characters"},
      {with([](Json& m) { m["name"] = "   "; }), "name must not be empty"},
      {with([](Json& m) { m["version"] = repeat("1", 33); }), "version is longer than 32 characters"},
      {with([](Json& m) { m["description"] = fmt::format(" {} ", repeat("d", 238)); }), "valid"},
      {with([](Json& m) { m["description"] = fmt::format(" {} ", repeat("d", 239)); }), "description is longer than 240 characters"},
      // entry
      {with([](Json& m) { m["entry"] = "INDEX.HTML"; }), "valid"},
      {with([](Json& m) { m["entry"] = "index.htm"; }), "entry 'index.htm' must be an HTML document — the host loads a page, not a program"},
      {with([](Json& m) { m["entry"] = ".html"; }), "valid"},
      {with([](Json& m) { m["entry"] = "/index.html"; }), "entry '/index.html' is absolute — paths are relative to the bundle root"},
      {with([](Json& m) { m["entry"] = "\\index.html"; }), "entry '\\index.html' is absolute — paths are relative to the bundle root"},
      {with([](Json& m) { m["entry"] = "pages\\index.html"; }), "entry 'pages\\index.html' uses backslashes — use forward slashes"},
      {with([](Json& m) { m["entry"] = "c:index.html"; }),
       "entry 'c:index.html' contains ':' — neither a drive letter nor a URL belongs in a bundle path"},
      {with([](Json& m) { m["entry"] = "./index.html"; }), "entry './index.html' must not escape the bundle (empty, '.' or '..' segments)"},
      {with([](Json& m) { m["entry"] = "pages//index.html"; }),
       "entry 'pages//index.html' must not escape the bundle (empty, '.' or '..' segments)"},
      {with([](Json& m) { m["entry"] = "pages/"; }), "entry 'pages/' must not escape the bundle (empty, '.' or '..' segments)"},
      {with([](Json& m) { m["entry"] = " "; }), "entry must not be empty"},
      {with([](Json& m) { m["entry"] = std::string("..\0/x.html", 10); }),
       "entry '..\\u0000/x.html' holds a NUL byte, which no file name can carry"},
      {with([](Json& m) { m["entry"] = std::string("index.html\0.html", 16); }),
       "entry 'index.html\\u0000.html' holds a NUL byte, which no file name can carry"},
      // the one tab
      {with([](Json& m) { m["contributes"] = Json::array(); }), "contributes must name exactly one entry (the host draws one tab per surface); got 0"},
      {with([](Json& m) { m["contributes"].push_back(m["contributes"][0]); }),
       "contributes must name exactly one entry (the host draws one tab per surface); got 2"},
      {with([](Json& m) { m["contributes"][0]["slot"] = " Nav "; }), "unknown slot 'Nav' — this host has nav"},
      {with([](Json& m) { m["contributes"][0]["title"] = ""; }), "contributes.title must not be empty"},
      {with([](Json& m) { m["contributes"][0]["icon"] = "Terminal"; }),
       "unknown icon 'Terminal' — the host draws file-code | git-branch | terminal | palette | package | generic"},
      // programs and methods
      {with([](Json& m) { m["backend"] = {{"command", "../x"}}; }),
       "backend.command '../x' must not escape the bundle (empty, '.' or '..' segments)"},
      {with([](Json& m) { m["backend"] = {{"command", std::string("bin/server\0x", 12)}}; }),
       "backend.command 'bin/server\\u0000x' holds a NUL byte, which no file name can carry"},
      {with([](Json& m) { m["cli"] = {{"command", "bin/cli"}}; m["methods"] = {"a.b"}; }),
       "declares a CLI but no backend — the CLI is the same method table with a human in front of it, and there is no table "
       "without the process"},
      {with([](Json& m) { m["backend"] = {{"command", "s"}}; m["cli"] = {{"command", "/cli"}}; }),
       "cli.command '/cli' is absolute — paths are relative to the bundle root"},
      {with([](Json& m) { m["methods"] = {"a.b"}; }),
       "declares methods but no backend — a method name with nothing to answer it is a promise, not a fact"},
      {with([](Json& m) { m["methods"] = Json::array(); }), "valid"},
      {with([](Json& m) { m["backend"] = {{"command", "s"}}; m["methods"] = {"a.b", " a.b"}; }),
       "methods repeat — the list is a set, and a duplicate is a manifest bug, not a second method"},
      {with([](Json& m) { m["backend"] = {{"command", "s"}}; m["methods"] = {"a.b.c.d", " a.b.c.d.e "}; }),
       fmt::format(fmt::runtime(methods_msg), "a.b.c.d.e")},
  };
  // The dumped manifest is shown on failure, since several cases share the same message and the
  // text alone would not tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(verdict(c.manifest), c.message) << c.manifest.dump();
}

// The limit itself is allowed: ns.m0 to ns.m63 are 64 distinct, well-formed names. The 65th is
// also malformed, so two rules are broken at once and the message shows that the count is tested
// first.
TEST(ValidateManifest, MethodCountIsCheckedBeforeAnyName) {
  Json names = Json::array();
  for (int i = 0; i < 64; ++i) names.push_back("ns.m" + std::to_string(i));
  EXPECT_EQ(verdict(with([&](Json& m) { m["backend"] = {{"command", "s"}}; m["methods"] = names; })), "valid");
  names.push_back("NOT A NAME");
  EXPECT_EQ(verdict(with([&](Json& m) { m["backend"] = {{"command", "s"}}; m["methods"] = names; })), "declares more than 64 methods");
}

// No trimming here: " a" is refused, while the parser accepts " demo " because it trims before
// testing. The length limit is 64, and a digit may stand alone.
TEST(IsKebabId, AcceptsLowercaseSegmentsWithSingleInnerDashes) {
  const struct { std::string id; bool ok; } cases[] = {
      {"notes", true}, {"a-b", true}, {"0", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
      {"", false}, {"a--b", false}, {"Notes", false}, {"-a", false}, {"a-", false}, {"de_mo", false}, {" a", false}};
  for (const auto& c : cases) EXPECT_EQ(surface::manifest::is_kebab_id(c.id), c.ok) << c.id;
}

// The 64-character limit covers the whole name, dots included: "a." with 62 letters fits and with
// 63 does not. Underscores may stand inside a segment but not start one, and dashes are refused,
// the reverse of the id rule.
TEST(IsMethodName, AcceptsTwoToFourLowercaseSegments) {
  const struct { std::string name; bool ok; } cases[] = {
      {"ns.verb", true}, {"a.b_c.d2", true}, {"a.b.c.d", true}, {"ns", false}, {"ns..verb", false}, {"ns._x", false},
      {"Ns.verb", false}, {"ns-x.verb", false}, {"a.b.c.d.e", false}, {"ns.", false}, {"a." + std::string(62, 'b'), true},
      {"a." + std::string(63, 'b'), false}};
  for (const auto& c : cases) EXPECT_EQ(surface::manifest::is_method_name(c.name), c.ok) << c.name;
}

}  // namespace
