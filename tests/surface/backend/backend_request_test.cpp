/*
 * Checks the two gates a backend request passes: read_backend_request, which turns JSON text into
 * a request, and validate(), which judges the method's name. Both tests walk a table in which an
 * empty error text means that the input must be accepted. The messages are compared word for word,
 * including the position in the JSON, so a change of wording has to be made here too.
 */
#include "surface/backend/backend_request.h"

#include "support/error_of.h"

#include <gtest/gtest.h>

namespace {

using surface::backend::read_backend_request;
using surface::backend::SurfaceBackendRequest;
using test_support::error_of;

TEST(SurfaceBackendRequest, ChecksTheTrimmedMethod) {
  // The message quotes the offending method, so this text fits one row and the others spell out
  // their own.
  const std::string whitespace = "the method 'demo read' contains whitespace or a control character — a method is one name";
  // The limit of 128 counts characters, not bytes, after trimming. The bytes C2 A0 are a no-break
  // space and C2 85 a control character in UTF-8, so the check must look at decoded characters.
  // When adding rows, note that a \x escape swallows every hex digit that follows it.
  const struct { std::string method; std::string message; } cases[] = {
      {"demo.read", ""},
      {"  demo.read\t", ""},
      {std::string(128, 'm'), ""},
      {std::string(64, 'm') + std::string(32, '\xC3') , ""},  // malformed bytes count one each
      {std::string(129, 'm'), "the method is longer than 128 characters"},
      {[] { std::string e; for (int i = 0; i < 100; ++i) e += "\xC3\xA9"; return e; }(), ""},  // 100 characters, 200 bytes
      {"", "a backend call must name a method (for example \"demo.read\")"},
      {" \n ", "a backend call must name a method (for example \"demo.read\")"},
      {"demo read", whitespace},
      {"demo\xC2\xA0read", "the method 'demo\xC2\xA0read' contains whitespace or a control character — a method is one name"},
      {std::string("demo\x01read"), "the method 'demo\x01read' contains whitespace or a control character — a method is one name"},
      {"demo\x7F", "the method 'demo\x7F' contains whitespace or a control character — a method is one name"},
      {"de\xC2\x85mo", "the method 'de\xC2\x85mo' contains whitespace or a control character — a method is one name"},
  };
  for (const auto& c : cases) {
    const auto valid = SurfaceBackendRequest{.method = c.method}.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(valid) << c.method;
    } else {
      EXPECT_EQ(error_of(valid), c.message) << c.method;
    }
  }
}

// The object form takes its keys in either order; the array form is method first, then params.
// Params left out are read as null, while surplus, repeated, unknown or missing parts are errors.
TEST(SurfaceBackendRequest, ReadsTheObjectAndArrayFormsStrictly) {
  // Columns count from one and point at the last character read: the array of three is reported at
  // its closing bracket, column 23, and the repeated key at its closing quote, column 22, before
  // its value is read.
  const struct { std::string_view json; std::string method; nlohmann::json params; std::string error; } cases[] = {
      {R"({"method":"demo.read"})", "demo.read", nullptr, ""},
      {R"({"params":{"a":[1,2.5,"x"]},"method":"demo.read"})", "demo.read", {{"a", {1, 2.5, "x"}}}, ""},
      {R"(["demo.read"])", "demo.read", nullptr, ""},
      {R"(["demo.read",{"a":1}])", "demo.read", {{"a", 1}}, ""},
      {R"(["demo.read",{"a":1},2])", "", nullptr, "invalid length 3, expected fewer elements in array at line 1 column 23"},
      {R"([])", "", nullptr, "invalid length 0, expected struct SurfaceBackendRequest with 2 elements at line 1 column 2"},
      {R"({"method":"a","method":"b"})", "", nullptr, "duplicate field `method` at line 1 column 22"},
      {R"({"method":"a","extra":1})", "", nullptr, "unknown field `extra`, expected `method` or `params` at line 1 column 21"},
      {R"({"params":1})", "", nullptr, "missing field `method` at line 1 column 12"},
      {R"({"method":7})", "", nullptr, "invalid type: integer `7`, expected a string at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto request = read_backend_request(c.json);
    // In a failing row only the error counts; its method and params are fillers.
    if (!c.error.empty()) {
      ASSERT_FALSE(request) << c.json;
      EXPECT_EQ(request.error(), c.error) << c.json;
      continue;
    }
    ASSERT_TRUE(request) << c.json << ": " << request.error();
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->params, c.params) << c.json;
  }
}

}  // namespace
