// The modules that put rows of their own in every database file, in the order they run after the
// schema is in place. It sits above the store and those modules, so neither names the other.
#include "core/colour_palette/builtin.h"
#include "core/store/store.h"

#include <array>

namespace core::store {

std::span<const OpenStep> open_steps() {
  static constexpr std::array<OpenStep, 1> STEPS = {&colour_palette::store::seed_builtin};
  return STEPS;
}

}  // namespace core::store
