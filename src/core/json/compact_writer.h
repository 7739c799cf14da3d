// Compact JSON appended to a text straight from the records, in the very bytes that
// `compact(to_ordered(value))` gives: an answer of thousands of views is written once, without
// a tree of them to build, copy and free. Strings, booleans and integers are written here; any
// other value is handed to the JSON library, so its number format stays the only one.
#pragma once

#include "core/json/pretty_writer.h"
#include "core/json/view_json.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace core::json {

// Appends `value` as compact JSON; the choice of form per type is to_ordered's, in the same order.
template <class T>
void write_compact(std::string& out, const T& value) {
  if constexpr (Visitable<T>) {
    bool first = true;
    out.push_back('{');
    visit_fields(value, [&](const char* key, const auto& field) {
      if (!first) out.push_back(',');
      first = false;
      detail::append_string(out, key);
      out.push_back(':');
      write_compact(out, field);
    });
    out.push_back('}');
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) write_compact(out, *value);
    else out.append("null");
  } else if constexpr (detail::IsVector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.push_back(',');
      write_compact(out, value[i]);
    }
    out.push_back(']');
  } else if constexpr (detail::is_scalar<T>) {
    detail::append_scalar(out, value);
  } else if constexpr (std::is_same_v<T, Ordered>) {
    out.append(compact(value));
  } else {
    out.append(compact(to_ordered(value)));
  }
}

}  // namespace core::json
