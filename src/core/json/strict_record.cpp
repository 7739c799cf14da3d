/*
 * Checks a parsed strict Value against a list of fields and hands the values present to the
 * caller's FieldReader by field index. read_record picks the object or the array form from the
 * value's kind, and both stop at the first refusal, including one the FieldReader returns. The
 * typed readers turn a single Value into a string, boolean, integer or list, and share
 * invalid_type for a wrong kind. Errors carry positions stored in the Value, so the source text is
 * not needed here.
 */
#include "core/json/strict_record.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <charconv>

namespace core::json::strict {
namespace {

// Strings and numbers come from the input and may be long, so they are cut by excerpt before being
// echoed. The integer or floating point wording follows the spelling: `1.0` and `1e3` both count
// as floating point.
std::string unexpected_of(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case Value::Kind::Number:
      return fmt::format("{} `{}`", value.is_integer() ? "integer" : "floating point", core::util::excerpt(value.text));
    case Value::Kind::String: return fmt::format("string \"{}\"", core::util::excerpt(value.text));
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

std::string expected_fields(std::span<const Field> fields) {
  if (fields.empty()) return "there are no fields";
  if (fields.size() == 1) return fmt::format("expected `{}`", fields[0].name);
  if (fields.size() == 2) return fmt::format("expected `{}` or `{}`", fields[0].name, fields[1].name);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", fields[i].name);
  return out;
}

// Walks the members in document order and looks for missing fields only afterwards. With required
// fields `a` and `b`, the object {"b":1,"b":2} is therefore refused for the duplicate `b`, not for
// the missing `a`.
JsonResult<void> read_object_form(const Value& value, std::span<const Field> fields, const FieldReader& read_field) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : value.members) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != member.key) ++index;
    // The search ran off the end, so no field has this name. Returning here also keeps `index`
    // within `seen` below.
    if (index == fields.size())
      return std::unexpected(
          JsonError{fmt::format("unknown field `{}`, {}", core::util::excerpt(member.key), expected_fields(fields)), member.key_end});
    // Tested before read_field, so the caller's reader never gets a second value for the same
    // field.
    if (seen[index]) return std::unexpected(JsonError{fmt::format("duplicate field `{}`", core::util::excerpt(member.key)), member.key_end});
    seen[index] = true;
    auto read = read_field(index, member.value);
    if (!read) return read;
  }
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (fields[index].required && !seen[index])
      return std::unexpected(JsonError{fmt::format("missing field `{}`", fields[index].name), value.end});
  }
  return {};
}

JsonResult<void> read_array_form(const Value& value, std::string_view record, std::span<const Field> fields,
                                 const FieldReader& read_field) {
  // Refused before any value is read, which also keeps the index given to read_field within
  // `fields`.
  if (value.items.size() > fields.size())
    return std::unexpected(
        JsonError{fmt::format("invalid length {}, expected fewer elements in array", value.items.size()), value.end});
  for (std::size_t index = 0; index < value.items.size(); ++index) {
    auto read = read_field(index, value.items[index]);
    if (!read) return read;
  }
  // Starts at the first field without a value. Given one value for fields that are required,
  // optional, required, index 1 passes and index 2 is refused with "invalid length 1, expected ...
  // with 3 elements".
  for (std::size_t index = value.items.size(); index < fields.size(); ++index) {
    if (fields[index].required)
      return std::unexpected(JsonError{
          fmt::format("invalid length {}, expected {} with {} elements", value.items.size(), record, fields.size()),
          value.end});
  }
  return {};
}

}  // namespace

JsonError invalid_type(const Value& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", unexpected_of(value), expected), value.end};
}

JsonResult<void> read_record(const Value& value, std::string_view record, std::span<const Field> fields,
                             const FieldReader& read_field) {
  if (value.kind == Value::Kind::Object) return read_object_form(value, fields, read_field);
  if (value.kind == Value::Kind::Array) return read_array_form(value, record, fields, read_field);
  return std::unexpected(invalid_type(value, record));
}

JsonResult<std::string> read_string(const Value& value) {
  if (value.kind != Value::Kind::String) return std::unexpected(invalid_type(value, "a string"));
  return value.text;
}

JsonResult<bool> read_bool(const Value& value) {
  if (value.kind != Value::Kind::Bool) return std::unexpected(invalid_type(value, "a boolean"));
  return value.boolean;
}

JsonResult<std::uint64_t> read_u64(const Value& value) {
  std::uint64_t number = 0;
  // is_integer comes first, so text[0] is looked at only for a number. A leading minus is refused
  // whatever follows, so `-0` is not a u64 either.
  if (value.is_integer() && value.text[0] != '-') {
    const char* end = value.text.data() + value.text.size();
    auto [stop, error] = std::from_chars(value.text.data(), end, number);
    // A number too large, such as 18446744073709551616, makes from_chars report an error and falls
    // through to the same refusal as a wrong kind.
    if (error == std::errc() && stop == end) return number;
  }
  return std::unexpected(invalid_type(value, "u64"));
}

JsonResult<std::vector<std::string>> read_strings(const Value& value) {
  if (value.kind != Value::Kind::Array) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.items.size());
  for (const auto& item : value.items) {
    auto text = read_string(item);
    // The error keeps the place of the offending item, not the end of the whole array.
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace core::json::strict
