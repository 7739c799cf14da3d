/*
 * Checks how a backend's command is located in its bundle, how its JSON-RPC errors are put into
 * words, and how a line of its output is parsed. The tests are mostly tables of an input and the
 * exact text expected for it, so a change of wording in the code under test shows up here. Inputs
 * that are refused matter as much as accepted ones, since the text is what tells the caller why.
 */
#include "surface/backend/wire.h"

#include "support/error_of.h"
#include "support/temp_dir.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

namespace {

using surface::backend::wire::jsonrpc_error;
using surface::backend::wire::parse_line;
using surface::backend::wire::resolve_command;
using test_support::error_of;

TEST(ResolveCommand, AcceptsOnlyAPlainFileInsideTheBundle) {
  test_support::TempDir dir;
  const auto bundle = dir / "bundle";
  surface_test::write_file(bundle / "bin" / "server", "#!/bin/sh\n");
  surface_test::write_file(dir / "outside" / "server", "#!/bin/sh\n");
  // This link leads to a plain file in the same folder, so its refusal is for being a link and not
  // for where it points.
  std::filesystem::create_symlink("server", bundle / "bin" / "link");
  // Here the last part of the path is a plain file and only a folder above it is a link, so
  // looking at the file alone would not show that it lies outside.
  std::filesystem::create_directory_symlink(dir / "outside", bundle / "linked");
  std::filesystem::create_directories(bundle / "folder");

  auto found = resolve_command(bundle, "bin/server");
  // An assertion, because the next line dereferences the result.
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, bundle / "bin" / "server");
  const struct { std::string_view command; std::string message; } refused[] = {
      {"bin/missing", "its declared backend 'bin/missing' is not in the installed bundle: No such file or directory"},
      {"bin/link", "its declared backend 'bin/link' is a link — a backend is a plain file inside the bundle"},
      {"folder", "its declared backend 'folder' is not a file"},
      {"linked/server", "its declared backend 'linked/server' resolves outside the installed bundle"},
      {"../outside/server", "its declared backend '../outside/server' resolves outside the installed bundle"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(resolve_command(bundle, c.command)), c.message) << c.command;
  // An absolute command replaces the folder, and so lies outside it.
  EXPECT_EQ(error_of(resolve_command(bundle, (dir / "outside" / "server").string())),
            "its declared backend '" + (dir / "outside" / "server").string() + "' resolves outside the installed bundle");
}

TEST(JsonrpcError, NamesTheCodeAndMessageItCanRead) {
  // A code is shown only when it is an integer that can be read as signed: 1.5, the string "7" and
  // 18446744073709551615, which is above the signed 64-bit maximum, become "?". A message that is
  // not a string becomes "no message", and null data is left out as if it were absent.
  const struct { nlohmann::json error; std::string text; } cases[] = {
      {{{"code", -32601}, {"message", "Method not found"}}, "the backend answered with an error (-32601): Method not found"},
      {{{"code", 7}, {"message", "x"}, {"data", {{"k", "v"}}}}, "the backend answered with an error (7): x — data: {\"k\":\"v\"}"},
      {{{"code", 7}, {"message", "x"}, {"data", nullptr}}, "the backend answered with an error (7): x"},
      {{{"code", 1.5}, {"message", 3}}, "the backend answered with an error (?): no message"},
      {{{"code", 18446744073709551615ull}}, "the backend answered with an error (?): no message"},
      {{{"code", "7"}}, "the backend answered with an error (?): no message"},
      {"text", "the backend answered with an error (?): no message"},
      {nullptr, "the backend answered with an error (?): no message"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonrpc_error(c.error), c.text) << c.error.dump();
}

// A line that is not JSON is told in a few words of our own and the byte where reading stopped,
// never in the JSON library's wording.
TEST(ParseLine, SaysWhereALineStopsBeingJson) {
  // Bytes are counted from 1. In "this is not json" the 't' could still begin "true", so the fault
  // is the 'h' at byte 2. The two bytes C3 A9 are reported as one character, U+00E9, at the
  // position of the first. Lines with a NUL inside are built with an explicit length, 17 being 8 +
  // 1 + 8, because a plain literal would end at the NUL. The 200 brackets are balanced, so depth
  // is the only thing wrong with that line.
  const struct { std::string line; std::string fault; } cases[] = {
      {"", "the line is empty"},
      {"this is not json", "unexpected 'h' at byte 2"},
      {"{\"id\":1", "the line ends at byte 7 before its value does"},
      {"{\"id\":1}x", "unexpected 'x' at byte 9"},
      {"{\"a\":1,}", "unexpected '}' at byte 8"},
      {"\"a\x01\"", "unexpected U+0001 at byte 3"},
      {"\xC3\xA9", "unexpected U+00E9 at byte 1"},
      {std::string("{\"id\":1}\0{\"id\":2}", 17), "unexpected U+0000 at byte 9"},
      {std::string("{\"id\":\0 1}", 10), "unexpected U+0000 at byte 7"},
      {std::string(200, '[') + std::string(200, ']'), "nesting is deeper than 128 levels"},
      {R"({"id":2,"id":1,"result":0})", "duplicate field `id`"},
      {R"({"result":0,"id":1,"result":1})", "duplicate field `result`"},
      {R"({"id":1,"error":{},"error":null})", "duplicate field `error`"},
  };
  for (const auto& c : cases) {
    const auto value = parse_line(c.line);
    ASSERT_FALSE(value) << c.line;
    EXPECT_EQ(value.error(), c.fault) << c.line;
  }
  // Spaces around the value are accepted. A failed parse would turn into JSON null here and so
  // fail the comparison.
  EXPECT_EQ(parse_line(R"( {"id":1} )").value_or(nullptr), nlohmann::json({{"id", 1}}));
  // Repeats the exchange does not read, or in a notification it drops, are left alone.
  for (const std::string line : {R"({"id":1,"result":{"a":1,"a":2},"x":1,"x":2})", R"({"method":"m","result":1,"result":2})"})
    EXPECT_TRUE(parse_line(line)) << line;
}

}  // namespace
