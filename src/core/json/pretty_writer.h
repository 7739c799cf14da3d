// Pretty JSON appended to a text straight from the records, in the very bytes that
// `pretty(to_ordered(value))` gives: a listing of thousands of views prints without first
// building a tree of them, through a buffer of fixed size. Strings, booleans and integers are
// written here; any other value is handed to the JSON library one value at a time, so its
// number format stays the only one.
#pragma once

#include "core/json/view_json.h"

#include <charconv>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace core::json {

// Takes the text written so far, which the writer then empties.
using Spill = std::function<void(std::string_view text)>;
// The text is spilled after an array item once it is this long.
inline constexpr std::size_t SPILL_BYTES = 64 * 1024;

namespace detail {

// The text quoted and escaped as the library escapes it; bytes that are not UTF-8 become U+FFFD.
void append_string(std::string& out, std::string_view text);
// The library's pretty text of `value`, its lines after the first indented by `indent` more.
void append_library_value(std::string& out, const Ordered& value, std::size_t indent);

template <class T>
inline constexpr bool is_plain_integer =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

// A string, a boolean or a whole number: written alike in every layout.
template <class T>
inline constexpr bool is_scalar = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                  std::is_same_v<T, bool> || is_plain_integer<T>;

template <class T>
void append_scalar(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (is_plain_integer<T>) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  } else {
    append_string(out, value);
  }
}

inline void open_member(std::string& out, bool first, std::size_t indent) {
  out.append(first ? "\n" : ",\n");
  out.append(indent, ' ');
}

inline void close_container(std::string& out, bool empty, std::size_t indent, char bracket) {
  if (!empty) {
    out.push_back('\n');
    out.append(indent, ' ');
  }
  out.push_back(bracket);
}

}  // namespace detail

// Appends `value` as two-space pretty JSON whose first line starts at `indent` spaces; the
// choice of form per type is to_ordered's, in the same order. With a spill, `out` holds only
// what was written since the last one.
template <class T>
void write_pretty(std::string& out, const T& value, std::size_t indent = 0, const Spill* spill = nullptr) {
  if constexpr (Visitable<T>) {
    bool empty = true;
    out.push_back('{');
    visit_fields(value, [&](const char* key, const auto& field) {
      detail::open_member(out, empty, indent + 2);
      detail::append_string(out, key);
      out.append(": ");
      write_pretty(out, field, indent + 2, spill);
      empty = false;
    });
    detail::close_container(out, empty, indent, '}');
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) write_pretty(out, *value, indent, spill);
    else out.append("null");
  } else if constexpr (detail::IsVector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      detail::open_member(out, i == 0, indent + 2);
      write_pretty(out, value[i], indent + 2, spill);
      if (spill && out.size() >= SPILL_BYTES) {
        (*spill)(out);
        out.clear();
      }
    }
    detail::close_container(out, value.empty(), indent, ']');
  } else if constexpr (detail::is_scalar<T>) {
    detail::append_scalar(out, value);
  } else if constexpr (std::is_same_v<T, Ordered>) {
    detail::append_library_value(out, value, indent);
  } else {
    detail::append_library_value(out, to_ordered(value), indent);
  }
}

// A top-level array written an item at a time, in the bytes write_pretty gives the whole vector,
// so its items need never be held together. The text goes to the spill in parts of about
// SPILL_BYTES, and the rest at finish.
class PrettyArray {
 public:
  explicit PrettyArray(Spill spill) : m_spill(std::move(spill)) { m_text.push_back('['); }

  template <class T>
  void item(const T& value) {
    detail::open_member(m_text, m_empty, 2);
    write_pretty(m_text, value, 2, &m_spill);
    m_empty = false;
    if (m_text.size() >= SPILL_BYTES) {
      m_spill(m_text);
      m_text.clear();
    }
  }
  // Closes the array, `tail` after it, and spills what is left.
  void finish(std::string_view tail) {
    detail::close_container(m_text, m_empty, 0, ']');
    m_text.append(tail);
    m_spill(m_text);
    m_text.clear();
  }

 private:
  Spill m_spill;
  std::string m_text;
  bool m_empty = true;
};

}  // namespace core::json
