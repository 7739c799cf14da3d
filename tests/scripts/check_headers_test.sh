#!/usr/bin/env bash
# A header that leans on an include it does not make fails scripts/check_headers; the same header
# with its include passes.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_headers
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/core/util" "$tree/build"
cat > "$tree/build/compile_commands.json" <<JSON
[{"directory": "$tree/build", "file": "$tree/src/core/util/name.cpp",
  "command": "c++ -I$tree/src -std=c++23 -Werror -o CMakeFiles/vellumo_shared.dir/name.cpp.o -c $tree/src/core/util/name.cpp"}]
JSON
printf '#pragma once\nnamespace core::util { inline std::string name() { return "x"; } }\n' > "$tree/src/core/util/name.h"
if output=$("$check" "$tree" 2>&1); then
  echo "FAIL: a header using std::string without <string> passed: $output"
  exit 1
fi
[[ "$output" == *"src/core/util/name.h does not compile on its own"* ]] || { echo "FAIL: $output"; exit 1; }
printf '#pragma once\n#include <string>\nnamespace core::util { inline std::string name() { return "x"; } }\n' > "$tree/src/core/util/name.h"
"$check" "$tree"
