// Helpers for errors carried as values through std::expected.
#pragma once

#include <expected>
#include <utility>

namespace core::util {

// Passes a failed result's error up unchanged: `if (!r) return core::util::propagate(r);`.
template <class T, class E>
std::unexpected<E> propagate(std::expected<T, E>& failed) {
  return std::unexpected(std::move(failed).error());
}

template <class T, class E>
std::unexpected<E> propagate(std::expected<T, E>&& failed) {
  return std::unexpected(std::move(failed).error());
}

}  // namespace core::util
