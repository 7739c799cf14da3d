// JSON conventions: a view record is written field by field in the order its `visit_fields`
// names them, absent optionals as null; free-form JSON (nlohmann::json) keeps its sorted keys.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace core::json {

using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;

template <class T>
concept Visitable = requires(const T& value) { visit_fields(value, [](const char*, const auto&) {}); };

template <class T>
Ordered to_ordered(const T& value);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace detail

template <class T>
Ordered to_ordered(const T& value) {
  if constexpr (Visitable<T>) {
    Ordered object = Ordered::object();
    visit_fields(value, [&](const char* key, const auto& field) { object[key] = to_ordered(field); });
    return object;
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? to_ordered(*value) : Ordered(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    Ordered array = Ordered::array();
    for (const auto& item : value) array.push_back(to_ordered(item));
    return array;
  } else if constexpr (std::is_same_v<T, Sorted>) {
    return Ordered(value);
  } else {
    return Ordered(value);
  }
}

// The record as a free-form value (sorted keys), for answers handed to the model.
template <class T>
Sorted to_sorted(const T& value) {
  return Sorted(to_ordered(value));
}

// Two-space pretty printing; invalid UTF-8 is replaced rather than refused.
std::string pretty(const Ordered& value);
std::string pretty(const Sorted& value);

// Compact text, as stored in the database and sent on the wire.
std::string compact(const Ordered& value);
std::string compact(const Sorted& value);

}  // namespace core::json
