// The palette commands: the colours the window draws with.
#pragma once

#include "commands.h"
#include "driver/colour_palette.h"

namespace commands::palette {

using driver::palette::PaletteIdRequest;
using driver::palette::PaletteSaveRequest;

inline constexpr auto read_palette = read_first<PaletteIdRequest, &PaletteIdRequest::palette_id>;
// The id, the name, then the tokens object from --tokens or stdin; neither gives an empty object.
[[nodiscard]] std::expected<PaletteSaveRequest, std::string> read_save(const Context& context);

[[nodiscard]] Outcome print_removed(const PaletteIdRequest& request, bool removed);

}  // namespace commands::palette
