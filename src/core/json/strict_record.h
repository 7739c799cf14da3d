// Reading closed-world records from strict JSON values: a record is an object with exactly its
// own keys, or an array of its values in field order. Every strict record of the system (the
// surface manifest, the curated index, backend requests) reads through here, so each refusal
// has one wording: "missing field `x`", "duplicate field `x`", "unknown field `x`, expected ...".
#pragma once

#include "core/json/strict_value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::json::strict {

struct Field {
  std::string_view name = {};
  bool required = true;
};

// Called once per value present, in document order, with the field's index in `fields`.
using FieldReader = std::function<JsonResult<void>(std::size_t field, const Value& value)>;

// Reads `value` as the record `record` ("struct SurfaceManifest"). Object form: a key not in
// `fields`, a key given twice and a missing required key are refused. Array form: the values in
// field order; optional values after the last required one may be left off, extra ones refused.
JsonResult<void> read_record(const Value& value, std::string_view record, std::span<const Field> fields,
                             const FieldReader& read_field);

// The reader's "invalid type: {what value is}, expected {expected}" refusal at the value's end.
JsonError invalid_type(const Value& value, std::string_view expected);

JsonResult<std::string> read_string(const Value& value);
JsonResult<bool> read_bool(const Value& value);
JsonResult<std::uint64_t> read_u64(const Value& value);
JsonResult<std::vector<std::string>> read_strings(const Value& value);

}  // namespace core::json::strict
