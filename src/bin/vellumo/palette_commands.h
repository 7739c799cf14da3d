// The palette commands: the colours the window draws with.
#pragma once

#include "commands.h"
#include "driver/colour_palette.h"

namespace commands::colour_palette {

using driver::colour_palette::PaletteIdRequest;
using driver::colour_palette::PaletteSaveRequest;

// The tokens object from --tokens or stdin; neither gives an empty object.
[[nodiscard]] std::expected<void, std::string> read_tokens(const Context& context, PaletteSaveRequest& request);

[[nodiscard]] Outcome print_removed(const PaletteIdRequest& request, bool removed);

}  // namespace commands::colour_palette
