// The palette commands: the colours the window draws with.
#pragma once

#include "commands.h"

namespace commands::palette {

Outcome palette(const Context& context);
Outcome palette_show(const Context& context);
Outcome palette_save(const Context& context);
Outcome palette_use(const Context& context);
Outcome palette_delete(const Context& context);
Outcome palette_reset(const Context& context);

}  // namespace commands::palette
