// vellumo-desktop: the windowed program. Its only switch is --automation, which lets WebKit's
// WebDriver drive it; without it no automation and no remote inspector are possible.
#include "app/desktop_app.h"
#include "app/web_process.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  app::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") {
      options.automation = true;
    } else {
      std::fprintf(stderr, "vellumo-desktop: unknown argument '%s' — the only switch is --automation\n", argv[i]);
      return 2;
    }
  }
  app::drop_inspector_variables(options.automation);
  return app::run(options, argv[0]);
}
