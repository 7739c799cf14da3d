// The backend request's strict reader and its method check.
#include "surface/backend/backend_request.h"

#include "core/json/strict_record.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace surface::backend {

namespace {
// Counted in characters after trimming, not in bytes.
constexpr std::size_t METHOD_LIMIT = 128;

// Covers the C0 controls, DEL and the C1 range; the last can only turn up in the non-ASCII path of
// `validate`.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

namespace strict = core::json::strict;

// Numbers keep the form they were written in: nlohmann reads the exact digits again.
nlohmann::json to_json(const strict::Value& value) {
  // Recurses through arrays and objects, so the result nests as deeply as the input.
  switch (value.kind) {
    case strict::Value::Kind::Null: return nullptr;
    case strict::Value::Kind::Bool: return value.boolean;
    // With exceptions off, a text nlohmann rejects gives a discarded value instead of a throw.
    case strict::Value::Kind::Number: return nlohmann::json::parse(value.text, nullptr, false);
    case strict::Value::Kind::String: return value.text;
    case strict::Value::Kind::Array: {
      auto array = nlohmann::json::array();
      for (const auto& item : value.items) array.push_back(to_json(item));
      return array;
    }
    case strict::Value::Kind::Object: {
      auto object = nlohmann::json::object();
      for (const auto& member : value.members) object[member.key] = to_json(member.value);
      return object;
    }
  }
  return nullptr;
}
}  // namespace

// Checks run in a fixed order: empty, too long, then forbidden characters, so a long name with a
// space in it is reported as too long. " demo.read " passes because the outer spaces are trimmed,
// while "demo read" is refused.
std::expected<void, std::string> SurfaceBackendRequest::validate() const {
  const auto name = core::util::trim(method);
  if (name.empty()) return std::unexpected(std::string("a backend call must name a method (for example \"demo.read\")"));
  const auto refused = [&] {
    return std::unexpected(
        fmt::format("the method '{}' contains whitespace or a control character — a method is one name", name));
  };
  // Method names are nearly always ASCII, whose white space and controls all lie at or below
  // the space or are DEL; each call is checked twice, so that case skips the decoding.
  if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Every byte is one character here, so the byte count is the length.
    if (name.size() > METHOD_LIMIT)
      return std::unexpected(fmt::format("the method is longer than {} characters", METHOD_LIMIT));
    if (std::ranges::any_of(name, [](char c) { return c <= 0x20 || c == 0x7F; })) return refused();
    return {};
  }
  // 100 two-byte letters are 200 bytes but 100 characters, and pass.
  if (core::util::utf8_length(name) > METHOD_LIMIT)
    return std::unexpected(fmt::format("the method is longer than {} characters", METHOD_LIMIT));
  // Moves on by each character's decoded length, so continuation bytes are not tested as
  // characters of their own.
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = core::util::decode_at(name, at);
    at += decoded.length;
    if (core::util::is_white_space(decoded.value) || is_control(decoded.value)) return refused();
  }
  return {};
}

std::expected<SurfaceBackendRequest, std::string> read_backend_request(std::string_view json_text) {
  auto value = strict::parse(json_text);
  if (!value) return std::unexpected(value.error().text());
  // The order matters: the callback below receives an index into this array, 0 for the method and
  // 1 for the params.
  static constexpr std::array<strict::Field, 2> FIELDS = {
      strict::Field{.name = "method"}, strict::Field{.name = "params", .required = false}};
  // Params start as null, so leaving them out and passing an explicit null give the same request.
  SurfaceBackendRequest request;
  auto read = strict::read_record(*value, "struct SurfaceBackendRequest", FIELDS,
                                  [&](std::size_t field, const strict::Value& item) -> strict::JsonResult<void> {
                                    if (field == 1) {
                                      request.params = to_json(item);
                                      return {};
                                    }
                                    // A method that is not text ends the read here, and the
                                    // reader's error is passed on below.
                                    auto text = strict::read_string(item);
                                    if (!text) return std::unexpected(text.error());
                                    request.method = std::move(*text);
                                    return {};
                                  });
  if (!read) return std::unexpected(read.error().text());
  return request;
}

}  // namespace surface::backend
