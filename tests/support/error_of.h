// The refusal text of a result whose error is text, so a table of cases compares one string.
#pragma once

#include <string>

namespace test_support {

// Empty when the result holds a value.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : std::string(result.error());
}

}  // namespace test_support
