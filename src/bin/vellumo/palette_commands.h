// The palette commands: the colours the window draws with.
#pragma once

#include "commands.h"
#include "driver/colour_palette.h"

namespace commands::palette {

using driver::palette::PaletteIdRequest;
using driver::palette::PaletteSaveRequest;

// The tokens object from --tokens or stdin; neither gives an empty object.
[[nodiscard]] std::expected<void, std::string> read_tokens(const Context& context, PaletteSaveRequest& request);

[[nodiscard]] Outcome print_removed(const PaletteIdRequest& request, bool removed);

}  // namespace commands::palette
