// The entry point of `vellumo`: one command per invocation, exit status 0 or 1.
#include "run.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // The library logs through spdlog; a logger without sinks keeps stdout and stderr for results.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("vellumo"));
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = run::run(arguments);
  if (result) return 0;
  std::fprintf(stderr, "vellumo: %s\n", result.error().c_str());
  return 1;
}
