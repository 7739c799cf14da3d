// The error each install step returns: the surface layer's CoreError at the path it concerns.
#pragma once

#include "core/core_error.h"

#include <filesystem>
#include <string>

namespace surface::install {

inline core::CoreError at(const std::filesystem::path& path, std::string message) {
  return core::CoreError::surface(path, std::move(message));
}

}  // namespace surface::install
