// Where the desktop program keeps its own files on this platform.
#pragma once

#include <filesystem>

namespace app {

// The per-user data folder of the identifier "app.vellumo"; on Linux the command line's default
// data folder, so both programs share one database. Not created here.
std::filesystem::path app_data_dir();

}  // namespace app
