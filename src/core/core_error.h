// The error of every store operation and of the surface-package operations.
// Each kind's display text is composed here and nowhere else.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace core {

struct CoreError {
  enum class Kind { Store, Schema, Surface, TooNew };

  Kind kind = Kind::Store;
  std::filesystem::path path = {};  // Store, Surface, TooNew
  std::string message = {};         // Store, Schema, Surface
  std::uint32_t version = 0;        // Schema
  std::uint32_t found = 0;          // TooNew
  std::uint32_t supported = 0;      // TooNew

  static CoreError store(std::filesystem::path path, std::string message);
  static CoreError schema(std::uint32_t version, std::string message);
  static CoreError surface(std::filesystem::path path, std::string message);
  static CoreError too_new(std::filesystem::path path, std::uint32_t found, std::uint32_t supported);

  // The text the user sees; layers above pass it on unchanged.
  std::string text() const;
};

template <class T>
using Result = std::expected<T, CoreError>;

}  // namespace core
