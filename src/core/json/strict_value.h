// The strict JSON reader: one value, nothing after it but white space, every key kept in order
// (so duplicates stay visible) and every value with the place it ends, for "at line L column C".
// nlohmann keeps the last of two equal keys silently, which a closed-world record cannot allow.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace core::json::strict {

// 1-based line; column of the last byte read, 1-based within its line (0 before any byte).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct JsonError {
  std::string message = {};
  Position at = {};

  // "{message} at line {line} column {column}"
  std::string text() const;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

struct Member;

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text = {};          // a string's content, or a number exactly as written
  std::vector<Value> items = {};  // Array
  std::vector<Member> members = {};  // Object, in document order, duplicates kept
  Position end = {};              // where the value's last byte is

  bool is_integer() const { return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos; }
};

struct Member {
  std::string key = {};
  Position key_end = {};  // the key's closing quote
  Value value = {};
};

// Refuses text that is not valid UTF-8, syntax errors, lone surrogate escapes, nesting deeper
// than 128 and anything but white space after the value.
JsonResult<Value> parse(std::string_view text);

}  // namespace core::json::strict
