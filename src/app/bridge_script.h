// The page side of the bridge, injected at document start into the top frame of app pages only.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The script for one window: its label, and its token kept inside the script's closure, where
// no other frame and no later script can read it.
std::string bridge_script(std::string_view label, std::string_view token);

}  // namespace app
