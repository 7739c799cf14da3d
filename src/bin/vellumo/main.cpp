// The entry point of `vellumo`: one command per invocation, exit status 0 or 1.
#include "core/util/log.h"
#include "interrupt.h"
#include "run.h"


#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // stdout and stderr are for results: the library's warnings go nowhere.
  core::util::log_nowhere();
  interrupt::ignore_broken_pipes();
  interrupt::stop_children_on_fatal_signals();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = run::run(arguments);
  if (!result) std::fprintf(stderr, "vellumo: %s\n", result.error().c_str());
  // A turn stopped by a signal ends the way the shell expects of that signal: 130 for Ctrl-C.
  if (const int signal_number = interrupt::received()) return 128 + signal_number;
  return result ? 0 : 1;
}
