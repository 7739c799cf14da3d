// A fake bun for build tests: a `#!/bin/sh` script that answers --version, "install" and
// "run build" the way the build expects, with the build task's body chosen by the test.
#pragma once

#include "support/fake_tools.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace surface_test {

// Copies the repository's surface.json and an entry page into dist, as a real build task would.
inline constexpr std::string_view COPY_TO_DIST =
    "/bin/mkdir -p dist && /bin/cp surface.json dist/surface.json && printf '<p>hi</p>' > dist/index.html && "
    "echo built the bundle";

// `folder/bun`; `install` and `build` are shell lines run for those steps.
inline std::filesystem::path fake_bun(const std::filesystem::path& folder, std::string_view build = COPY_TO_DIST,
                                      std::string_view install = "echo installed 0 packages") {
  return test_support::write_script(folder, "bun",
                                    "case \"$1\" in\n"
                                    "  --version) echo 1.1.38 ;;\n"
                                    "  install) " + std::string(install) + " ;;\n"
                                    "  run) " + std::string(build) + " ;;\n"
                                    "esac");
}

}  // namespace surface_test
