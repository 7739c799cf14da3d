// Turning an operation's result into the page's answer: the value as ordered JSON (view records
// keep their key order), nothing as null, a failure as its text unchanged.
#pragma once

#include "core/json/view_json.h"
#include "desktop_commands/dispatch.h"

#include <expected>
#include <string>

namespace desktop_commands {

template <class T>
Answer answer(std::expected<T, std::string>&& result) {
  if (!result) return std::unexpected(std::move(result).error());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::ordered_json(nullptr);
  } else {
    return core::json::to_ordered(*result);
  }
}

template <class T>
Answer answer_value(const T& value) {
  return core::json::to_ordered(value);
}

}  // namespace desktop_commands
